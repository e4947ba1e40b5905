// Makes the HTTP stand-in trust the test root CA (and only it) while the object lives, then puts
// the earlier settings back.
#pragma once

#include <filesystem>

#include "HttpSettings.h"

namespace kz4test {

class ScopedTestTrust {
 public:
  explicit ScopedTestTrust(const std::filesystem::path& pkiDir)
      : m_saved(kz4::http::CurrentHttpSettings()) {
    kz4::http::HttpSettings settings = m_saved;
    settings.caFile = (pkiDir / "ca-bundle.crt").string();
    kz4::http::SetHttpSettings(settings);
  }
  ~ScopedTestTrust() { kz4::http::SetHttpSettings(m_saved); }
  ScopedTestTrust(const ScopedTestTrust&) = delete;
  ScopedTestTrust& operator=(const ScopedTestTrust&) = delete;

 private:
  kz4::http::HttpSettings m_saved;
};

}  // namespace kz4test
