// UTF-16 <-> UTF-8 conversions, checked against python3's strict codecs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "RunProcess.h"
#include "Utf.h"

namespace {

using namespace std::string_view_literals;

// Converts with python3's strict codecs; nothing when python3 refuses the input.
std::optional<std::string> PythonConvert(std::string_view bytes, const char* from, const char* to) {
  // The text goes through the binary buffers of stdin and stdout, so python3's own text layer
  // neither decodes it nor touches line ends. With -c, sys.argv[0] is "-c" itself, which is why
  // the codec names are found at 1 and 2.
  const auto result = kz4test::RunProcess(
      {"python3", "-c",
       "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode(sys.argv[1])"
       ".encode(sys.argv[2]))",
       from, to},
      bytes);
  // A codec that rejects the input raises an exception nobody catches, and python3 then exits with
  // a non-zero code.
  if (result.exitCode != 0) {
    return std::nullopt;
  }
  return result.out;
}

// Writes the low byte first whatever the host's byte order, and no byte order mark, which is what
// the codec "utf-16-le" expects. U+20AC becomes AC 20.
std::string Utf16LeBytes(std::u16string_view text) {
  std::string bytes;
  for (const char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// Comparing hex instead of raw text keeps failure messages readable for NULs and broken sequences:
// the bytes C2 80 become "C2 80 ".
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    // Where char is signed, 0xC2 is negative and would give a negative index into kDigits, hence
    // the cast before the shift.
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
    hex += ' ';
  }
  return hex;
}

// Wide text is shown by its little-endian bytes, so U+20AC reads "AC 20 " in a failure message.
std::string Hex(std::u16string_view text) { return Hex(Utf16LeBytes(text)); }

struct ValidRow {
  const char* name;
  std::u16string_view utf16;
  std::string_view utf8;
};

// The rows sit on both sides of each step in UTF-8 length: 7F/80, 7FF/800 and FFFF/10000, up to
// the last code point 10FFFF. The sv suffix keeps the full length of a literal, so "a\0b"sv has
// three characters and does not end at its NUL.
const ValidRow kValid[] = {
    {"empty", u""sv, ""sv},
    {"ascii", u"Hello, World!"sv, "Hello, World!"sv},
    {"embedded NUL", u"a\0b"sv, "a\0b"sv},
    {"polish", u"zażółć gęślą jaźń"sv,
     "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"sv},
    {"euro sign", u"\u20AC"sv, "\xE2\x82\xAC"sv},
    {"U+007F last one-byte", u"\u007F"sv, "\x7F"sv},
    {"U+0080 first two-byte", u"\u0080"sv, "\xC2\x80"sv},
    {"U+07FF last two-byte", u"\u07FF"sv, "\xDF\xBF"sv},
    {"U+0800 first three-byte", u"\u0800"sv, "\xE0\xA0\x80"sv},
    {"U+FFFF last three-byte", u"\uFFFF"sv, "\xEF\xBF\xBF"sv},
    {"U+1F600 surrogate pair", u"\U0001F600"sv, "\xF0\x9F\x98\x80"sv},
    {"U+10000 first four-byte", u"\U00010000"sv, "\xF0\x90\x80\x80"sv},
    {"U+10FFFF last code point", u"\U0010FFFF"sv, "\xF4\x8F\xBF\xBF"sv},
    {"mixed", u"x\u20AC\U0001F600\u00F3y"sv, "x\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xB3y"sv},
};

// Checks the table itself and calls no conversion of ours: python3 has to produce the same UTF-8
// before the tests below rely on these rows.
TEST(UtfTest, ValidRowsAgreeWithPython) {
  for (const ValidRow& row : kValid) {
    SCOPED_TRACE(row.name);
    const auto utf8 = PythonConvert(Utf16LeBytes(row.utf16), "utf-16-le", "utf-8");
    ASSERT_TRUE(utf8.has_value());
    EXPECT_EQ(Hex(*utf8), Hex(row.utf8));
  }
}

TEST(UtfTest, Utf16ToUtf8) {
  for (const ValidRow& row : kValid) {
    SCOPED_TRACE(row.name);
    // The old content shows that a conversion replaces the output and does not append to it, which
    // matters most for the "empty" row.
    std::string out = "left over";
    EXPECT_TRUE(kz4::text::Utf16ToUtf8(row.utf16, out));
    EXPECT_EQ(Hex(out), Hex(row.utf8));
    EXPECT_EQ(Hex(kz4::text::ToUtf8(row.utf16)), Hex(row.utf8));
    // On valid input the strict, convenience and lenient forms must agree byte for byte.
    EXPECT_EQ(Hex(kz4::text::ToUtf8Lenient(row.utf16)), Hex(row.utf8));
  }
}

TEST(UtfTest, Utf8ToUtf16) {
  for (const ValidRow& row : kValid) {
    SCOPED_TRACE(row.name);
    std::u16string out = u"left over";
    EXPECT_TRUE(kz4::text::Utf8ToUtf16(row.utf8, out));
    EXPECT_EQ(Hex(out), Hex(row.utf16));
    EXPECT_EQ(Hex(kz4::text::ToUtf16(row.utf8)), Hex(row.utf16));
    EXPECT_EQ(Hex(kz4::text::ToUtf16Lenient(row.utf8)), Hex(row.utf16));
  }
}

TEST(UtfTest, UnpairedSurrogatesFailAndLeaveOutputEmpty) {
  struct Row {
    const char* name;
    std::u16string_view utf16;
  };
  // The last row's view ends between the halves of a pair whose low half still follows in memory,
  // so reading past the view's size would wrongly accept it. In "two high surrogates" the second
  // one does pair with DE00, and the first alone makes the text invalid. Literals are split where
  // a letter from a to f follows a hex escape, because the escape would swallow that letter as
  // another digit.
  const Row rows[] = {
      {"high surrogate at the end", u"ab\xD83D"sv},
      {"high surrogate before a letter",
       u"\xD83D"
       u"a"sv},
      {"two high surrogates", u"\xD83D\xD83D\xDE00"sv},
      {"low surrogate alone", u"\xDE00"sv},
      {"pair in the wrong order", u"\xDE00\xD83D"sv},
      {"pair cut by the end of the text", std::u16string_view(u"a\xD83D\xDE00", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Confirms that the row really is invalid before our refusal of it is tested.
    EXPECT_FALSE(PythonConvert(Utf16LeBytes(row.utf16), "utf-16-le", "utf-8").has_value());
    // Text left in the output after a failure would show up here as "left over".
    std::string out = "left over";
    EXPECT_FALSE(kz4::text::Utf16ToUtf8(row.utf16, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(kz4::text::ToUtf8(row.utf16), "");
  }
}

TEST(UtfTest, LenientUtf8PutsReplacementForEachUnpairedSurrogate) {
  struct Row {
    const char* name;
    std::u16string_view utf16;
    std::string_view utf8;
  };
  // One replacement (EF BF BD) stands for one unpaired unit, and reading goes on at the very next
  // unit. In "two high surrogates" D83D is replaced, then D83D DE00 is still read as a pair and
  // gives F0 9F 98 80. A pair in the wrong order gives two replacements.
  const Row rows[] = {
      {"high surrogate at the end", u"ab\xD83D"sv, "ab\xEF\xBF\xBD"sv},
      {"high surrogate between letters",
       u"a\xD83D"
       u"bc"sv,
       "a\xEF\xBF\xBD"
       "bc"sv},
      {"two high surrogates", u"\xD83D\xD83D\xDE00z"sv, "\xEF\xBF\xBD\xF0\x9F\x98\x80z"sv},
      {"low surrogate alone", u"\xDE00"sv, "\xEF\xBF\xBD"sv},
      {"pair in the wrong order", u"x\xDE00\xD83Dy"sv, "x\xEF\xBF\xBD\xEF\xBF\xBDy"sv},
      {"pair cut by the end of the text", std::u16string_view(u"a\xD83D\xDE00", 2),
       "a\xEF\xBF\xBD"sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(kz4::text::ToUtf8Lenient(row.utf16)), Hex(row.utf8));
  }
}

TEST(UtfTest, MalformedUtf8FailsAndLeavesOutputEmpty) {
  struct Row {
    const char* name;
    std::string_view utf8;
  };
  // The overlong rows would decode to real characters if the length rule were not applied: C1 BF
  // to U+007F, and both E0 80 AF and F0 80 80 AF to U+002F. F4 90 80 80 would be 110000, one past
  // the last code point. The row cut by the end of the text keeps a, E2 and 82 of its view, while
  // the AC that would complete the character lies just outside.
  const Row rows[] = {
      {"lone continuation byte",
       "a\x80"
       "b"sv},
      {"truncated three-byte sequence", "\xE2\x82"sv},
      {"truncated four-byte sequence", "\xF0\x9F\x98"sv},
      {"sequence cut by the end of the text", std::string_view("a\xE2\x82\xAC", 3)},
      {"lead byte followed by a letter",
       "\xC3"
       "A"sv},
      {"overlong NUL C0 80", "\xC0\x80"sv},
      {"overlong two-byte C1 BF", "\xC1\xBF"sv},
      {"overlong three-byte", "\xE0\x80\xAF"sv},
      {"overlong four-byte", "\xF0\x80\x80\xAF"sv},
      {"encoded high surrogate ED A0 80", "\xED\xA0\x80"sv},
      {"encoded low surrogate ED BF BF", "\xED\xBF\xBF"sv},
      {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80"sv},
      {"lead byte F5", "\xF5\x80\x80\x80"sv},
      {"byte FF", "\xFF"sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(PythonConvert(row.utf8, "utf-8", "utf-16-le").has_value());
    std::u16string out = u"left over";
    EXPECT_FALSE(kz4::text::Utf8ToUtf16(row.utf8, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(kz4::text::ToUtf16(row.utf8).empty());
  }
}

TEST(UtfTest, LenientUtf16PutsReplacementForEachByteThatStartsNoCharacter) {
  struct Row {
    const char* name;
    std::string_view utf8;
    std::u16string_view utf16;
  };
  // Replacements are counted by byte, not by broken sequence. In "x E2 82 y" the E2 starts no
  // valid character and gives one U+FFFD; reading resumes at 82, a continuation byte on its own,
  // which gives the second.
  const Row rows[] = {
      {"lone continuation byte between letters",
       "ab\x80"
       "cd"sv,
       u"ab\xFFFD"
       u"cd"sv},
      {"sequence cut by a letter", "x\xE2\x82y"sv, u"x\xFFFD\xFFFDy"sv},
      {"sequence cut by the end of the text", "za\xE2\x82"sv, u"za\xFFFD\xFFFD"sv},
      {"bad byte before a pair", "\xFF\xF0\x9F\x98\x80!"sv, u"\xFFFD\U0001F600!"sv},
      {"overlong NUL after a letter", "q\xC0\x80"sv, u"q\xFFFD\xFFFD"sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(kz4::text::ToUtf16Lenient(row.utf8)), Hex(row.utf16));
  }
}

TEST(UtfTest, MeasureAndEncodeEachSize) {
  struct Row {
    const char* name;
    std::u16string_view text;
    size_t index;
    size_t utf8Bytes;
    size_t units;
    std::string_view encoded;
  };
  // An unpaired surrogate measures 0 bytes but still 1 unit, so a loop that advances by units
  // moves past it instead of standing still. Index 1 of U+1F600 is the low half, which counts as
  // unpaired when measuring starts there.
  const Row rows[] = {
      {"one byte", u"A"sv, 0, 1, 1, "A"sv},
      {"two bytes", u"x\u00F3"sv, 1, 2, 1, "\xC3\xB3"sv},
      {"three bytes", u"\u20AC"sv, 0, 3, 1, "\xE2\x82\xAC"sv},
      {"four bytes from a pair", u"\U0001F600"sv, 0, 4, 2, "\xF0\x9F\x98\x80"sv},
      {"low half of a pair on its own", u"\U0001F600"sv, 1, 0, 1, ""sv},
      {"high surrogate at the end", u"a\xD83D"sv, 1, 0, 1, ""sv},
      {"pair cut by the end of the text", std::u16string_view(u"a\xD83D\xDE00", 2), 1, 0, 1, ""sv},
      {"high surrogate before a letter",
       u"\xD83D"
       u"a"sv,
       0, 0, 1, ""sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4::text::Utf16Unit unit = kz4::text::MeasureUtf16At(row.text, row.index);
    EXPECT_EQ(unit.utf8Bytes, row.utf8Bytes);
    EXPECT_EQ(unit.units, row.units);
    // EncodeUtf8At takes a character that was measured as encodable, so unpaired surrogates stop
    // here.
    if (row.utf8Bytes == 0) {
      continue;
    }
    char out[8];
    // The longest character takes 4 of the 8 bytes, so at least 4 filler bytes remain to reveal a
    // write beyond the measured size.
    std::fill(std::begin(out), std::end(out), '#');
    kz4::text::EncodeUtf8At(row.text, row.index, out);
    EXPECT_EQ(Hex(std::string_view(out, row.utf8Bytes)), Hex(row.encoded));
    EXPECT_EQ(std::string_view(out + row.utf8Bytes, sizeof out - row.utf8Bytes),
              std::string(sizeof out - row.utf8Bytes, '#'));
  }
}

TEST(UtfTest, Utf16Length) {
  EXPECT_EQ(kz4::text::Utf16Length(nullptr), 0u);
  EXPECT_EQ(kz4::text::Utf16Length(u""), 0u);
  // Units are counted, not characters: z, a and U+017C take one each and U+1F600 takes two, which
  // makes 5.
  EXPECT_EQ(kz4::text::Utf16Length(u"za\u017C\U0001F600"), 5u);
  // Counting stops at the first NUL, although the literal goes on.
  EXPECT_EQ(kz4::text::Utf16Length(u"ab\0cd"), 2u);
}

}  // namespace
