/*
 * Pins how KZ4Convert::UTF162UTF8 turns UTF-16 text into zero-terminated UTF-8 and how its size
 * argument works in both directions. With a null buffer the call only reports the size needed;
 * with a buffer, size carries the capacity in and the number of bytes used out. Hex makes buffer
 * contents readable, so a mismatch shows the bytes themselves. The last test covers LPSZ2BSTR,
 * which returns false and leaves its output alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KZ4Convert.h"

namespace {

// Each byte becomes two digits and a space and the final space is dropped, so n bytes give 3n - 1
// characters and zero bytes give an empty string.
std::string Hex(const char* bytes, size_t n) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < n; ++i) {
    // Without the cast a negative char would be sign-extended and print more than two digits.
    std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(bytes[i]));
    out += pair;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(KZ4ConvertTest, SizeQueryCountsBytesAndTerminator) {
  const struct {
    const char16_t* text;
    uint32_t size;
  } rows[] = {
      {u"", 1},
      {u"A\u0105\u20AC", 7},  // 1 + 2 + 3 bytes
      {u"\U0001F600", 5},     // a surrogate pair is one 4-byte character
      {u"\xD83D"
       u"A",
       5},  // an unpaired surrogate stays a 3-byte unit
      {u"za\u017C\u00F3\u0142\u0107", 11},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    uint32_t size = 0;
    EXPECT_TRUE(KZ4Convert::UTF162UTF8(row.text, nullptr, &size));
    EXPECT_EQ(size, row.size);
  }
}

TEST(KZ4ConvertTest, ConversionIntoBuffersOfEverySize) {
  const char16_t* text = u"A\u0105\u20AC";
  const struct {
    uint32_t given;
    bool result;
    uint32_t sizeAfter;
    const char* bytes;  // hex of what must stand at the start of the buffer
  } rows[] = {
      {7, true, 7, "41 C4 85 E2 82 AC 00"},
      {6, false, 6, "41 C4 85 E2 82 AC"},  // every character, no room for the terminator
      {5, false, 3, "41 C4 85"},
      {3, false, 3, "41 C4 85"},  // the last byte taken by a character, none left
      {2, false, 1, "41"},
      {1, false, 0, ""},
      {0, false, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    char buffer[16];
    std::memset(buffer, 0x5A, sizeof buffer);
    uint32_t size = row.given;
    EXPECT_EQ(KZ4Convert::UTF162UTF8(text, buffer, &size), row.result);
    EXPECT_EQ(size, row.sizeAfter);
    // Turns the hex text's length back into a byte count: "41 C4 85" has 8 characters, so (8 + 1)
    // / 3 = 3.
    const size_t n = std::strlen(row.bytes) == 0 ? 0 : (std::strlen(row.bytes) + 1) / 3;
    EXPECT_EQ(Hex(buffer, n), row.bytes);
    EXPECT_EQ(buffer[row.given], 0x5A) << "wrote past the buffer";
  }
}

TEST(KZ4ConvertTest, SurrogatePairBecomesOneFourByteSequence) {
  char buffer[8] = {};
  uint32_t size = sizeof buffer;
  ASSERT_TRUE(KZ4Convert::UTF162UTF8(u"\xD83D\xDE00!", buffer, &size));
  EXPECT_EQ(Hex(buffer, 6), "F0 9F 98 80 21 00");
  // A pair that does not fit whole is not split.
  size = 3;
  EXPECT_FALSE(KZ4Convert::UTF162UTF8(u"\xD83D\xDE00", buffer, &size));
  EXPECT_EQ(size, 0u);
}

TEST(KZ4ConvertTest, TruncatedAsciiIsReportedAsFailure) {
  char buffer[4];
  uint32_t size = sizeof buffer;
  // A one-byte character does not take the last free byte: 'd' is left out and size becomes 3. In
  // the table above, multi-byte characters do fill it at capacities 3 and 6.
  EXPECT_FALSE(KZ4Convert::UTF162UTF8(u"abcd", buffer, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // The failed call left 3 in size, so the capacity has to be set again.
  size = sizeof buffer;
  EXPECT_TRUE(KZ4Convert::UTF162UTF8(u"abc", buffer, &size));
  EXPECT_STREQ(buffer, "abc");
}

TEST(KZ4ConvertTest, NullArgumentsFail) {
  uint32_t size = 10;
  char buffer[10];
  EXPECT_FALSE(KZ4Convert::UTF162UTF8(nullptr, buffer, &size));
  EXPECT_FALSE(KZ4Convert::UTF162UTF8(u"x", buffer, nullptr));
  EXPECT_EQ(size, 10u);
}

TEST(KZ4ConvertTest, Lpsz2BstrIsNotProvided) {
  KZ4Convert convert;
  // A marker value that is compared but not dereferenced here, so any write to the output would
  // show.
  kz4::win::BSTR out = reinterpret_cast<kz4::win::BSTR>(0x1234);
  EXPECT_FALSE(convert.LPSZ2BSTR("text", &out));
  EXPECT_EQ(out, reinterpret_cast<kz4::win::BSTR>(0x1234));
}

}  // namespace
