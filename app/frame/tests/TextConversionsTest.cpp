// Base64 in 76-character lines, hexadecimal, PEM armour and percent escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextConversions.h"

namespace {

// Seven is odd, so the values repeat only after 256 bytes: 3, 10, 17 and so on, wrapping from 255
// at index 36 to 6 at index 37. Length 0 gives an empty vector.
std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  return bytes;
}

TEST(TextConversionsTest, Base64LinesAndTheFinalLineRule) {
  struct Row {
    size_t length;
    size_t characters;   // total, line breaks included
    bool endsWithCrLf;
  };
  // A line holds 57 bytes as 76 characters, and a break follows each full line, even the last: 57
  // bytes give 76 + 2 = 78 characters, and 114 give 2 * 78 = 156. 56 bytes also fill 76
  // characters, but with padding, and get no break.
  const Row rows[] = {{0, 0, false}, {1, 4, false}, {2, 4, false}, {56, 76, false},
                      {57, 78, true}, {58, 82, false}, {114, 156, true}, {115, 160, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::vector<uint8_t> bytes = Counting(row.length);
    const std::string text = EncodeBase64(bytes);
    EXPECT_EQ(text.size(), row.characters);
    // The size check must come first: for empty text, size() - 2 would wrap around and substr
    // would throw.
    EXPECT_EQ(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n", row.endsWithCrLf);
    EXPECT_EQ(DecodeBase64A(text), bytes);
    const std::u16string wide = EncodeBase64W(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(wide, std::u16string(text.begin(), text.end()));
    EXPECT_EQ(DecodeBase64W(wide), bytes);
  }
  EXPECT_EQ(EncodeBase64({0x41}), "QQ==");
  const std::string fiftyEight = EncodeBase64(Counting(58));
  // Characters 0-75 are the first line, 76-77 the break, and 78-81 the group for the 58th byte,
  // whose last two are padding.
  EXPECT_EQ(fiftyEight.substr(76, 2), "\r\n");
  EXPECT_EQ(fiftyEight.substr(80), "==");
  // A null pointer with a positive length, and below a valid pointer with a negative one, both
  // give empty text.
  EXPECT_EQ(EncodeBase64W(nullptr, 3), u"");
  const uint8_t one = 1;
  EXPECT_EQ(EncodeBase64W(&one, -1), u"");
}

TEST(TextConversionsTest, Base64DecodingSkipsCharactersOutsideTheAlphabet) {
  const std::pair<const char*, std::vector<uint8_t>> rows[] = {
      {"QUJD", {'A', 'B', 'C'}},
      {"Q U\r\nJ*D", {'A', 'B', 'C'}},
      {"QUI=", {'A', 'B'}},
      {"QQ", {'A'}},
      {"QUJDR", {'A', 'B', 'C'}},  // a single leftover character gives nothing
      {"", {}},
  };
  for (const auto& [text, bytes] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DecodeBase64A(text), bytes);
  }
  // The explicit length 9 carries the zero into the string. Decoding stops there, so the valid
  // group after it adds nothing.
  EXPECT_EQ(DecodeBase64A(std::string("QUJD\0RUZH", 9)), (std::vector<uint8_t>{'A', 'B', 'C'}));
}

TEST(TextConversionsTest, HexToBytesTable) {
  struct Row {
    const char* text;
    std::vector<uint8_t> bytes;
    const char* upperCased;
  };
  // An odd final digit becomes the high half of its byte, so "ABC" ends in 0xC0. A character that
  // is no hex digit counts as zero: "G1" gives 0x01.
  const Row rows[] = {
      {"0a1B", {0x0A, 0x1B}, "0A1B"},
      {"ABC", {0xAB, 0xC0}, "ABC"},
      {"", {}, ""},
      {"G1", {0x01}, "G1"},
      {"ff", {0xFF}, "FF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // HexToBytes upper-cases its argument in place, so each row needs a modifiable copy.
    std::string text = row.text;
    EXPECT_EQ(HexToBytes(text), row.bytes);
    EXPECT_EQ(text, row.upperCased);
  }
}

TEST(TextConversionsTest, PemToDerTable) {
  const std::vector<uint8_t> der = Counting(60);
  const std::string base64 = EncodeBase64(der);  // 80 characters on two lines
  struct Row {
    const char* name;
    std::string text;
    std::vector<uint8_t> bytes;
  };
  // Seven of the eight characters decode to "ABCDE": the one-line row expects the character just
  // before the closing dashes to be dropped.
  std::vector<uint8_t> shortened = DecodeBase64A(std::string("QUJDREVG").substr(0, 7));
  const Row rows[] = {
      {"plain base64", base64, der},
      {"armoured", "-----BEGIN CERTIFICATE-----\r\n" + base64 + "\r\n-----END CERTIFICATE-----\r\n",
       der},
      {"armoured with LF", "-----BEGIN CERTIFICATE-----\n" + base64 + "\n-----END CERTIFICATE-----",
       der},
      {"only a BEGIN line", "-----BEGIN CERTIFICATE-----\r\n" + base64, {}},
      {"one line, no break before the closing dashes",
       "-----BEGIN X-----QUJDREVG-----END X-----", shortened},
      {"broken opening", "-----BEGIN CERTIFICATE", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PemToDer(row.text), row.bytes);
  }
}

TEST(TextConversionsTest, PercentDecodeTable) {
  // Escapes give UTF-8 bytes, so %C5%82 becomes one character. Incomplete escapes and %00 vanish,
  // and an invalid byte becomes U+FFFD.
  const std::pair<std::u16string, std::u16string> rows[] = {
      {u"a%20b", u"a b"},
      {u"/tmp/%C5%82%C3%B3d%C5%BA.xml", u"/tmp/\u0142\u00f3d\u017a.xml"},
      {u"100%", u"100"},
      {u"100%2", u"100"},
      {u"%41%62c", u"Abc"},
      {u"a%00b", u"ab"},
      {u"\u0142%20\u0105", u"\u0142 \u0105"},
      {u"%e2%82%ac", u"\u20ac"},
      {u"%FF", u"\ufffd"},
      {u"", u""},
  };
  for (const auto& [text, decoded] : rows) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_EQ(PercentDecode(text), decoded);
  }
}

TEST(TextConversionsTest, NarrowAndWideStopAtTheFirstZero) {
  EXPECT_EQ(NarrowFromWide(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(WideFromNarrow(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(NarrowFromWide(u"\u0142"), "\xC5\x82");
  EXPECT_EQ(WideFromNarrow("\xC5"), u"\ufffd");
}

TEST(TextConversionsTest, WideTextBase64RoundTrip) {
  EXPECT_EQ(EncodeWideText(u""), u"");
  EXPECT_EQ(EncodeWideText(u"user"), u"dQBzAGUAcgA=");
  // 45 units make 90 bytes, more than the 57 of one line, so the round trip also crosses a line
  // break.
  const std::u16string text = u"\u0141\u00f3d\u017a " + std::u16string(40, u'x');
  EXPECT_EQ(DecodeWideText(EncodeWideText(text)), text);
  // Decoding ends at the first zero unit.
  EXPECT_EQ(DecodeWideText(u"YQAAAGIA"), u"a");
}

}  // namespace
