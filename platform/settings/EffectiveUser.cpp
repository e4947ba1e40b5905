/*
 * Decides which user the process counts as and, when that is root, has a configuration path judged
 * by a trusted walk before it may be read or handed out open.
 */
#include "EffectiveUser.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "TrustedPath.h"

namespace kz4::settings {
namespace {

// No uid_t widens to -1, so each real id, root's 0 included, can be set by a test.
constexpr int64_t kNoTestUser = -1;

std::atomic<int64_t> g_testUser{kNoTestUser};

}  // namespace

uid_t EffectiveUser() {
  const int64_t testUser = g_testUser.load();
  return testUser == kNoTestUser ? ::geteuid() : static_cast<uid_t>(testUser);
}

bool ActsAsRoot() { return EffectiveUser() == 0; }

bool MayTakeUserConfiguration(const std::filesystem::path& path) {
  return !ActsAsRoot() || files::OpenTrustedPath(path, 0).Trust() != files::PathTrust::kRefused;
}

int OpenUserConfiguration(const std::filesystem::path& path, bool& refused) {
  refused = false;
  if (!ActsAsRoot()) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  files::TrustedPath opened = files::OpenTrustedPath(path, 0);
  refused = opened.Trust() == files::PathTrust::kRefused;
  // Gives up the descriptor, so it outlives `opened` and is the caller's to close.
  return opened.Release();
}

void SetEffectiveUserForTests(std::optional<uid_t> user) {
  g_testUser = user ? static_cast<int64_t>(*user) : kNoTestUser;
}

}  // namespace kz4::settings
