#include "HandedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace kz4::files {
namespace {

std::mutex g_mutex;
std::map<std::string, int, std::less<>> g_handed;  // name -> the hand-over's descriptor

}  // namespace

HandedFile::HandedFile(std::string name, int fd) : m_name(std::move(name)) {
  std::lock_guard lock(g_mutex);
  if (const auto earlier = g_handed.find(m_name); earlier != g_handed.end()) {
    ::close(earlier->second);
    g_handed.erase(earlier);
  }
  g_handed.emplace(m_name, fd);
}

HandedFile::~HandedFile() {
  std::lock_guard lock(g_mutex);
  if (const auto handed = g_handed.find(m_name); handed != g_handed.end()) {
    ::close(handed->second);
    g_handed.erase(handed);
  }
}

int HandedFile::Take(const char* name) {
  if (name == nullptr) {
    return -1;
  }
  std::lock_guard lock(g_mutex);
  const auto handed = g_handed.find(std::string_view(name));
  return handed == g_handed.end() ? -1 : ::fcntl(handed->second, F_DUPFD_CLOEXEC, 0);
}

}  // namespace kz4::files
