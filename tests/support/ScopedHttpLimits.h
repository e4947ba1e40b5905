// Narrower limits of the HTTP layer while the object lives, for tests that need a short deadline
// or a small size cap; the earlier settings come back when it ends.
#pragma once

#include <cstddef>

#include "ScopedHttpSettings.h"

namespace kz4test {

class ScopedHttpLimits : private ScopedHttpSettings {
 public:
  // A zero keeps the current value.
  explicit ScopedHttpLimits(long deadlineSeconds, size_t maxBodyBytes = 0)
      : ScopedHttpSettings([=](kz4::http::HttpSettings& settings) {
          if (deadlineSeconds > 0) {
            settings.deadlineSeconds = deadlineSeconds;
          }
          if (maxBodyBytes > 0) {
            settings.maxBodyBytes = maxBodyBytes;
          }
        }) {}
};

}  // namespace kz4test
