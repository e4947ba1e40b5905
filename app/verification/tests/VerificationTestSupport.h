// Small helpers shared by the analysis object's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TestEnv.h"

namespace verifytest {

// The port of a running loopback server of the test run ("tsa", "ocsp"), or nothing.
inline std::optional<int> ServerPort(const std::string& name) { return kz4test::ResponderPort(name); }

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
