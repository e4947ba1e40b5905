#include "EffectiveUser.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "OwnerOnlyPath.h"

namespace kz4::settings {
namespace {

constexpr int64_t kNoTestUser = -1;

std::atomic<int64_t> g_testUser{kNoTestUser};

}  // namespace

uid_t EffectiveUser() {
  const int64_t testUser = g_testUser.load();
  return testUser == kNoTestUser ? ::geteuid() : static_cast<uid_t>(testUser);
}

bool ActsAsRoot() { return EffectiveUser() == 0; }

bool MayTakeUserConfiguration(const std::filesystem::path& path) {
  return !ActsAsRoot() || kz4::identity::OnlyOwnerCanWrite(path, 0);
}

void SetEffectiveUserForTests(std::optional<uid_t> user) {
  g_testUser = user ? static_cast<int64_t>(*user) : kNoTestUser;
}

}  // namespace kz4::settings
