/*
 * Fills the temporary registry's installation key and lets tests wait for and read the file a
 * started program leaves behind. The wait sleeps on folder events but decides by whether the file
 * exists, so the events serve only to wake it.
 */
#include "MenuTestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "RegistryKey.h"
#include "WaitDeadline.h"

namespace menutest {

namespace reg = kz4::registry;

void TemporaryRegistry::WriteInstallValues(const std::vector<std::pair<std::string, std::string>>& values) const {
  reg::RegistryKey key;
  ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::LocalMachine), "SOFTWARE\\ZOLM\\Korvandel\\Install", key),
            reg::kSuccess);
  for (const auto& [name, text] : values) {
    ASSERT_EQ(reg::SetStringValue(key, name, text), reg::kSuccess);
  }
}

bool WaitForFile(const std::filesystem::path& file) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) {
    return false;
  }
  ::inotify_add_watch(watch, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
  const auto deadline = std::chrono::steady_clock::now() + kz4test::kWaitDeadline;
  // Looked up after the watch is set: a file that came earlier is seen here, and a later one
  // raises an event.
  bool found = std::filesystem::exists(file);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{watch, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    char events[4096];
    // Empties the queue until the non-blocking read fails; leftover events would make the next
    // poll return at once.
    while (::read(watch, events, sizeof events) > 0) {
    }
    found = std::filesystem::exists(file);
  }
  ::close(watch);
  return found;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace menutest
