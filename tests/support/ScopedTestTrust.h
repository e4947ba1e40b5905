// Makes the HTTP stand-in trust the test root CA (and only it) while the object lives, then puts
// the earlier settings back.
#pragma once

#include <filesystem>

#include "ScopedHttpSettings.h"

namespace kz4test {

class ScopedTestTrust : private ScopedHttpSettings {
 public:
  explicit ScopedTestTrust(const std::filesystem::path& pkiDir)
      : ScopedHttpSettings([&pkiDir](kz4::http::HttpSettings& settings) {
          settings.caFile = (pkiDir / "ca-bundle.crt").string();
        }) {}
};

}  // namespace kz4test
