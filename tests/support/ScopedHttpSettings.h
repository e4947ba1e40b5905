// Changed settings of the HTTP stand-in while the object lives: the settings are process-wide, so
// the earlier ones are put back when it ends.
#pragma once

#include <functional>

#include "HttpSettings.h"

namespace kz4test {

class ScopedHttpSettings {
 public:
  explicit ScopedHttpSettings(const std::function<void(kz4::http::HttpSettings&)>& change)
      : m_saved(kz4::http::CurrentHttpSettings()) {
    kz4::http::HttpSettings changed = m_saved;
    change(changed);
    kz4::http::SetHttpSettings(changed);
  }
  ~ScopedHttpSettings() { kz4::http::SetHttpSettings(m_saved); }
  ScopedHttpSettings(const ScopedHttpSettings&) = delete;
  ScopedHttpSettings& operator=(const ScopedHttpSettings&) = delete;

 private:
  kz4::http::HttpSettings m_saved;
};

}  // namespace kz4test
