// Letter case of ASCII text: only a to z and A to Z change, every other byte stays.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "AsciiCase.h"

namespace {

using namespace std::string_view_literals;

TEST(AsciiCase, UpperAndLowerTable) {
  struct Case {
    std::string_view text;
    std::string_view upper;
    std::string_view lower;
  };
  const Case cases[] = {
      {""sv, ""sv, ""sv},
      {"file:///Home/A.xml"sv, "FILE:///HOME/A.XML"sv, "file:///home/a.xml"sv},
      {"@[`{09"sv, "@[`{09"sv, "@[`{09"sv},  // the neighbours of the letter ranges
      {"azAZ"sv, "AZAZ"sv, "azaz"sv},
      // UTF-8 bytes (ą, Ł) and a NUL are not letters of ASCII.
      {"\xC4\x85\xC5\x81\0x"sv, "\xC4\x85\xC5\x81\0X"sv, "\xC4\x85\xC5\x81\0x"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(kz4::text::ToUpperAscii(c.text), c.upper);
    EXPECT_EQ(kz4::text::ToLowerAscii(c.text), c.lower);
  }
}

TEST(AsciiCase, EveryByteOutsideTheLettersIsKept) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const std::string one(1, c);
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(kz4::text::ToUpperAscii(one), std::string(1, lower ? static_cast<char>(c - 32) : c))
        << i;
    EXPECT_EQ(kz4::text::ToLowerAscii(one), std::string(1, upper ? static_cast<char>(c + 32) : c))
        << i;
  }
}

}  // namespace
