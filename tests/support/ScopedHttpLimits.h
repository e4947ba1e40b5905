// Narrower limits of the HTTP layer while the object lives: the settings are process-wide, so a
// test that needs a short deadline or a small size cap puts the earlier ones back when it ends.
#pragma once

#include <cstddef>

#include "HttpSettings.h"

namespace kz4test {

class ScopedHttpLimits {
 public:
  // A zero keeps the current value.
  explicit ScopedHttpLimits(long deadlineSeconds, size_t maxBodyBytes = 0)
      : m_saved(kz4::http::CurrentHttpSettings()) {
    kz4::http::HttpSettings narrowed = m_saved;
    if (deadlineSeconds > 0) {
      narrowed.deadlineSeconds = deadlineSeconds;
    }
    if (maxBodyBytes > 0) {
      narrowed.maxBodyBytes = maxBodyBytes;
    }
    kz4::http::SetHttpSettings(narrowed);
  }
  ~ScopedHttpLimits() { kz4::http::SetHttpSettings(m_saved); }
  ScopedHttpLimits(const ScopedHttpLimits&) = delete;
  ScopedHttpLimits& operator=(const ScopedHttpLimits&) = delete;

 private:
  kz4::http::HttpSettings m_saved;
};

}  // namespace kz4test
