// One check that a process holds for all its threads, set and cleared by a scope object (the
// rules of RedirectRule.h and CertificateAddressRule.h).
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace kz4::http {

template <typename... Arguments>
class ProcessWideCheck {
 public:
  using Check = std::function<bool(Arguments...)>;

  void Set(Check check) {
    std::lock_guard lock(m_mutex);
    m_check = std::move(check);
  }
  void Clear() { Set(nullptr); }
  bool Active() {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_check);
  }
  // True when no check is set or the set one allows.
  bool Allows(Arguments... arguments) {
    std::lock_guard lock(m_mutex);
    return !m_check || m_check(arguments...);
  }

 private:
  std::mutex m_mutex;
  Check m_check;
};

}  // namespace kz4::http
