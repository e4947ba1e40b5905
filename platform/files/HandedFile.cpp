#include "HandedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace kz4::files {
namespace {

std::mutex g_mutex;
std::map<std::string, int, std::less<>> g_handed;  // name -> the hand-over's descriptor

void CloseHanded(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

}  // namespace

HandedFile::HandedFile(std::string name, int fd) : m_name(std::move(name)) {
  std::lock_guard lock(g_mutex);
  if (const auto earlier = g_handed.find(m_name); earlier != g_handed.end()) {
    CloseHanded(earlier->second);
    g_handed.erase(earlier);
  }
  g_handed.emplace(m_name, fd);
}

HandedFile::~HandedFile() {
  std::lock_guard lock(g_mutex);
  if (const auto handed = g_handed.find(m_name); handed != g_handed.end()) {
    CloseHanded(handed->second);
    g_handed.erase(handed);
  }
}

int HandedFile::Take(const char* name) {
  int fd = -1;
  Find(name, fd);
  return fd;
}

bool HandedFile::Find(const char* name, int& fd) {
  fd = -1;
  if (name == nullptr) {
    return false;
  }
  std::lock_guard lock(g_mutex);
  const auto handed = g_handed.find(std::string_view(name));
  if (handed == g_handed.end()) {
    return false;
  }
  fd = handed->second < 0 ? -1 : ::fcntl(handed->second, F_DUPFD_CLOEXEC, 0);
  return true;
}

}  // namespace kz4::files
