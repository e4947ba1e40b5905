// A UTF-8 text as the bytes of a UTF-16 file with its byte-order mark.
#pragma once

#include <string>

#include "Utf.h"

namespace kz4test {

// The text in UTF-16 with its byte-order mark, little- or big-endian.
inline std::string Utf16Bytes(const std::string& utf8, bool littleEndian) {
  const std::u16string units = kz4::text::ToUtf16(utf8);
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

}  // namespace kz4test
