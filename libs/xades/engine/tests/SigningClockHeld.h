// Holds the signing clock still for the life of the object: two signings compared byte for byte
// get the same signing time however long a busy machine keeps them apart.
#pragma once

#include <ctime>

#include "signing/KZ4XMLSign.h"

class SigningClockHeld {
 public:
  SigningClockHeld() { KZ4XMLSign::SetClock(&HeldTime); }
  ~SigningClockHeld() { KZ4XMLSign::SetClock(nullptr); }
  SigningClockHeld(const SigningClockHeld&) = delete;
  SigningClockHeld& operator=(const SigningClockHeld&) = delete;

 private:
  // The time of the first signing in the process, held from then on.
  static std::time_t HeldTime() {
    static const std::time_t held = std::time(nullptr);
    return held;
  }
};
