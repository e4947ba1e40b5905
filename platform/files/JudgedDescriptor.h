// A descriptor opened after its file or folder was judged, with the verdict: closed with the
// object. The one owner of such descriptors for the openers of this folder (OwnFolder,
// TrustedPath), which differ only in the verdicts they give.
#pragma once

#include <unistd.h>

#include <utility>

namespace kz4::files {

template <typename Verdict, Verdict kUnopened>
class JudgedDescriptor {
 public:
  JudgedDescriptor() = default;
  JudgedDescriptor(int fd, Verdict trust) : m_fd(fd), m_trust(trust) {}
  ~JudgedDescriptor() { Close(); }
  JudgedDescriptor(JudgedDescriptor&& other) noexcept
      : m_fd(std::exchange(other.m_fd, -1)), m_trust(other.m_trust) {}
  JudgedDescriptor& operator=(JudgedDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      m_fd = std::exchange(other.m_fd, -1);
      m_trust = other.m_trust;
    }
    return *this;
  }
  JudgedDescriptor(const JudgedDescriptor&) = delete;
  JudgedDescriptor& operator=(const JudgedDescriptor&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  Verdict Trust() const { return m_trust; }
  // Hands the descriptor to the caller, who closes it.
  int Release() { return std::exchange(m_fd, -1); }

 private:
  void Close() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }

  int m_fd = -1;
  Verdict m_trust = kUnopened;
};

}  // namespace kz4::files
