// The process acts as another user (root in particular) while the object lives, so a test can
// show what a program run as root does with its settings without being root. Header only: a test
// binary takes the settings library through the platform library it tests.
#pragma once

#include <sys/types.h>

#include "EffectiveUser.h"

namespace kz4test {

class ActingUser {
 public:
  explicit ActingUser(uid_t user) { kz4::settings::SetEffectiveUserForTests(user); }
  ~ActingUser() { kz4::settings::SetEffectiveUserForTests(std::nullopt); }
  ActingUser(const ActingUser&) = delete;
  ActingUser& operator=(const ActingUser&) = delete;
};

}  // namespace kz4test
