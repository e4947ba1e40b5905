// Hexadecimal digits of bytes in both letter cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HexText.h"

namespace {

using kz4::text::HexCase;
using kz4::text::HexText;

// The table rows pair the same bytes with both letter cases. 0x0F followed by 0xF0 puts the letter
// digit once in the low half and once in the high half, so swapped halves or a dropped leading
// zero would change "0FF0".
TEST(HexText, TableOfBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    HexCase letters;
    const char* expected;
  };
  const Case cases[] = {
      {{}, HexCase::kUpper, ""},
      {{}, HexCase::kLower, ""},
      {{0x00}, HexCase::kUpper, "00"},
      {{0x0F, 0xF0}, HexCase::kUpper, "0FF0"},
      {{0x0F, 0xF0}, HexCase::kLower, "0ff0"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x01}, HexCase::kUpper, "DEADBEEF01"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x01}, HexCase::kLower, "deadbeef01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(HexText(c.bytes, c.letters), c.expected);
  }
}

// Every byte value against the C library's own formatting.
TEST(HexText, EveryByteMatchesPrintf) {
  std::vector<uint8_t> all(256);
  std::string upper;
  std::string lower;
  for (int i = 0; i < 256; ++i) {
    // The bytes run 0 to 255 in order, so the digits of byte i stand at positions 2*i and 2*i+1 of
    // the 512-digit text.
    all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Two digits and the NUL that snprintf adds.
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02X", i);
    upper += digits;
    std::snprintf(digits, sizeof(digits), "%02x", i);
    lower += digits;
  }
  EXPECT_EQ(HexText(all, HexCase::kUpper), upper);
  EXPECT_EQ(HexText(all, HexCase::kLower), lower);
}

}  // namespace
