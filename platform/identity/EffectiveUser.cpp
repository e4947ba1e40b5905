#include "EffectiveUser.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace kz4::identity {
namespace {

constexpr int64_t kNoTestUser = -1;

}  // namespace

// Each module of the suite (the program, its shared libraries, the registry linked into several)
// carries this file. Visible to the dynamic linker, the state exists once in the process: every
// module's reference is bound to the first definition, so a test's choice reaches them all.
[[gnu::visibility("default")]] std::atomic<int64_t> g_effectiveUserForTests{kNoTestUser};

uid_t EffectiveUser() {
  const int64_t testUser = g_effectiveUserForTests.load();
  return testUser == kNoTestUser ? ::geteuid() : static_cast<uid_t>(testUser);
}

bool ActsAsRoot() { return EffectiveUser() == 0; }

void SetEffectiveUserForTests(std::optional<uid_t> user) {
  g_effectiveUserForTests = user ? static_cast<int64_t>(*user) : kNoTestUser;
}

}  // namespace kz4::identity
