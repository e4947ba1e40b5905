// Small helpers shared by the analysis object's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "TestEnv.h"

namespace verifytest {

// The port of a running loopback server of the test run ("tsa", "ocsp"), or nothing.
inline std::optional<int> ServerPort(const std::string& name) { return kz4test::ResponderPort(name); }

// A tag no other test run uses, for the loopback servers' paths (their logs outlive a run).
inline std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// Lower-case hexadecimal digits of the bytes.
inline std::string Hex(const unsigned char* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

}  // namespace verifytest
