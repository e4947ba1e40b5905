// Base64 with CR LF after every complete 57-byte group, checked against coreutils' base64.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Base64.h"
#include "RunProcess.h"

namespace {

using namespace std::string_view_literals;
using kz4::base64::kFlagNoCrLf;
using kz4::base64::kFlagNone;
using kz4::base64::kFlagNoPad;

// The fixed seed makes a failing length repeatable. The distribution draws int because the
// standard does not allow it to be instantiated for uint8_t.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(byte(engine));
  }
  return bytes;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// coreutils' base64 on one line.
std::string Reference(const std::vector<uint8_t>& bytes) {
  // -w0 turns off wrapping and the final newline, so the output is the bare text and can be
  // compared without trimming.
  const auto result = kz4test::RunProcess(
      {"base64", "-w0"},
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

// The one-line reference laid out in lines: CR LF after the 76 characters of each complete
// 57-byte group.
std::string WithLineBreaks(const std::string& oneLine, size_t byteCount) {
  std::string text;
  // Breaks follow the byte count, not the characters: 56 bytes also fill 76 characters, the last
  // one being '=', but 56 / 57 is 0 and no CR LF is added. With 57 bytes the same 76 characters do
  // get one.
  const size_t breaks = byteCount / 57;
  for (size_t i = 0; i < oneLine.size(); i += 76) {
    text += oneLine.substr(i, 76);
    if (i / 76 < breaks) {
      text += "\r\n";
    }
  }
  return text;
}

std::string WithoutPadding(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return text;
}

// The required length as stated: r = floor(4n/3) + n mod 3 (the second term only with padding),
// rounded up to a multiple of 4 within its last run of 76 characters, plus two characters for
// each of floor(r/76) + 1 line breaks, counted before the rounding (only with line breaks).
int StatedRequiredLength(int n, uint32_t flags) {
  // Plain int is enough for the lengths used here, at most 1000.
  int r = 4 * n / 3;
  if ((flags & kFlagNoPad) == 0) {
    r += n % 3;
  }
  const int breaks = r / 76 + 1;
  const int lastRun = r % 76;
  if (lastRun % 4 != 0) {
    r += 4 - lastRun % 4;
  }
  if ((flags & kFlagNoCrLf) == 0) {
    r += 2 * breaks;
  }
  return r;
}

// The literal numbers check the stated formula first, and the formula then supplies the expected
// values for the flag sets without padding, which have no column of their own.
TEST(Base64Test, EncodeRequiredLength) {
  struct Row {
    int n;
    int withCrLf;  // default flags
    int noCrLf;
  };
  // The rows sit on both sides of the line limits at 57 and 114 bytes. For 1000: 1333 + 1 = 1334,
  // which is 17 full runs and 42 characters, so 18 breaks; rounding gives 1336 and the breaks
  // 1372.
  const Row rows[] = {
      {0, 2, 0},       {1, 6, 4},       {2, 6, 4},          {3, 6, 4},
      {4, 10, 8},      {56, 80, 76},    {57, 80, 76},       {58, 84, 80},
      {113, 158, 152}, {114, 158, 152}, {1000, 1372, 1336},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    EXPECT_EQ(StatedRequiredLength(row.n, kFlagNone), row.withCrLf);
    EXPECT_EQ(StatedRequiredLength(row.n, kFlagNoCrLf), row.noCrLf);
    EXPECT_EQ(kz4::base64::EncodeRequiredLength(row.n), row.withCrLf);
    EXPECT_EQ(kz4::base64::EncodeRequiredLength(row.n, kFlagNoCrLf), row.noCrLf);
    EXPECT_EQ(kz4::base64::EncodeRequiredLength(row.n, kFlagNoPad),
              StatedRequiredLength(row.n, kFlagNoPad));
    EXPECT_EQ(kz4::base64::EncodeRequiredLength(row.n, kFlagNoPad | kFlagNoCrLf),
              StatedRequiredLength(row.n, kFlagNoPad | kFlagNoCrLf));
  }
}

// Passes Encode a buffer of exactly the required length for prefixes of one random block, so a
// bound that is too low fails as a length above it.
TEST(Base64Test, RequiredLengthIsEnoughForEveryLength) {
  const std::vector<uint8_t> bytes = RandomBytes(600, 1);
  for (const uint32_t flags : {kFlagNone, kFlagNoPad, kFlagNoCrLf, kFlagNoPad | kFlagNoCrLf}) {
    for (int n = 0; n <= 600; ++n) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " n " << n);
      const int required = kz4::base64::EncodeRequiredLength(n, flags);
      std::string text(static_cast<size_t>(required), '#');
      int length = required;
      ASSERT_TRUE(kz4::base64::Encode(bytes.data(), n, text.data(), &length, flags));
      EXPECT_LE(length, required);
      // The limit of three holds only without line breaks: with them, 56 bytes reserve 80
      // characters and use 76.
      if (flags & kFlagNoCrLf) {
        EXPECT_LE(required - length, 3);
      }
    }
  }
}

// The rows cover one, two and no bytes left over, with and without padding. The last one reaches
// the end of the alphabet: FB FF splits into 62, 63 and 60, which is "+/8".
TEST(Base64Test, KnownVectors) {
  struct Row {
    std::string_view bytes;
    uint32_t flags;
    std::string_view text;
  };
  const Row rows[] = {
      {"f"sv, kFlagNone, "Zg=="sv},         {"fo"sv, kFlagNone, "Zm8="sv},
      {"foo"sv, kFlagNone, "Zm9v"sv},       {"foob"sv, kFlagNone, "Zm9vYg=="sv},
      {"fooba"sv, kFlagNone, "Zm9vYmE="sv}, {"foobar"sv, kFlagNone, "Zm9vYmFy"sv},
      {"f"sv, kFlagNoPad, "Zg"sv},          {"fo"sv, kFlagNoPad, "Zm8"sv},
      {"foob"sv, kFlagNoPad, "Zm9vYg"sv},   {"\xFB\xFF"sv, kFlagNone, "+/8="sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(kz4::base64::Encode(Bytes(row.bytes), row.flags), row.text);
  }
}

// Line layout: the exact text is coreutils' line with CR LF after each complete 57-byte group.
TEST(Base64Test, EncodeBreaksLinesAfterEachComplete57ByteGroup) {
  struct Row {
    size_t n;
    size_t crlfCount;
    bool endsWithCrLf;
  };
  // Each multiple of 57 stands beside its neighbours, because only the exact multiple ends in CR
  // LF: 57 and 58 bytes both have one break, but only the text for 57 ends with it.
  const Row rows[] = {
      {1, 0, false},   {3, 0, false},  {56, 0, false},  {57, 1, true},  {58, 1, false},
      {113, 1, false}, {114, 2, true}, {115, 2, false}, {171, 3, true}, {200, 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    const std::vector<uint8_t> bytes = RandomBytes(row.n, static_cast<uint32_t>(row.n));
    const std::string text = kz4::base64::Encode(bytes);
    const std::string oneLine = Reference(bytes);
    EXPECT_EQ(text, WithLineBreaks(oneLine, row.n));

    size_t crlf = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
      ++crlf;
      // A full line takes 76 characters plus 2 for its break, so breaks start at 76, 154, 232 and
      // so on, each 76 past a multiple of 78.
      EXPECT_EQ(at % 78, 76u) << "line break at " << at;
    }
    EXPECT_EQ(crlf, row.crlfCount);
    EXPECT_EQ(text.size() >= 2 && text.ends_with("\r\n"), row.endsWithCrLf);
    // Taking the breaks out must give back the reference line. This holds the content to coreutils
    // without relying on WithLineBreaks.
    std::string joined = text;
    joined.erase(
        std::remove_if(joined.begin(), joined.end(), [](char c) { return c == '\r' || c == '\n'; }),
        joined.end());
    EXPECT_EQ(joined, oneLine);
  }
}

// The expected text is derived from the reference by the same flags: padding is removed first,
// then the line breaks are put in by byte count. For 58 bytes without padding that is 76
// characters, CR LF and 2 more.
TEST(Base64Test, EncodeFlags) {
  struct Row {
    const char* name;
    size_t n;
    uint32_t flags;
  };
  const Row rows[] = {
      {"no padding, one byte over", 58, kFlagNoPad},
      {"no padding, two bytes over", 59, kFlagNoPad},
      {"no padding, whole groups", 114, kFlagNoPad},
      {"one line", 57, kFlagNoCrLf},
      {"one line, long", 200, kFlagNoCrLf},
      {"one line without padding", 200, kFlagNoPad | kFlagNoCrLf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = RandomBytes(row.n, static_cast<uint32_t>(row.n));
    std::string expected = Reference(bytes);
    if (row.flags & kFlagNoPad) {
      expected = WithoutPadding(expected);
    }
    if ((row.flags & kFlagNoCrLf) == 0) {
      expected = WithLineBreaks(expected, row.n);
    }
    EXPECT_EQ(kz4::base64::Encode(bytes, row.flags), expected);
  }
}

TEST(Base64Test, EncodeWritesExactlyTheTextAndSetsItsLength) {
  const std::vector<uint8_t> bytes = RandomBytes(58, 58);
  const int required = kz4::base64::EncodeRequiredLength(58);
  // The buffer is 8 longer than required and filled with '#', which is outside the alphabet, so
  // any character written past the text shows up.
  std::string buffer(static_cast<size_t>(required) + 8, '#');
  int length = static_cast<int>(buffer.size());
  ASSERT_TRUE(kz4::base64::Encode(bytes.data(), 58, buffer.data(), &length));
  // One full line, its CR LF and the last byte as two characters with "==": 82, two fewer than the
  // 84 required.
  ASSERT_EQ(length, 76 + 2 + 4);
  EXPECT_EQ(buffer.substr(0, 82), WithLineBreaks(Reference(bytes), 58));
  EXPECT_EQ(buffer.substr(82), std::string(buffer.size() - 82, '#'));  // no terminator
}

// Each row breaks one precondition and leaves the others met, so the refusal can be traced to it.
TEST(Base64Test, EncodeRefusesBadArguments) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  char dest[32];
  struct Row {
    const char* name;
    const uint8_t* src;
    int srcLen;
    char* dest;
    bool withLength;
    int destLen;
  };
  // Four bytes require 10 characters by default, which is why a capacity of 9 is the closest one
  // refused.
  const Row rows[] = {
      {"buffer one short of the required length", bytes, 4, dest, true, 9},
      {"empty buffer", bytes, 4, dest, true, 0},
      {"null source", nullptr, 4, dest, true, 32},
      {"null destination", bytes, 4, nullptr, true, 32},
      {"null length", bytes, 4, dest, false, 32},
      {"negative source length", bytes, -1, dest, true, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::fill(std::begin(dest), std::end(dest), '#');
    int destLen = row.destLen;
    EXPECT_FALSE(
        kz4::base64::Encode(row.src, row.srcLen, row.dest, row.withLength ? &destLen : nullptr));
    // An untouched buffer shows that the refusal comes before the first write, not after part of
    // the text.
    EXPECT_EQ(std::string_view(dest, sizeof dest), std::string(sizeof dest, '#'));
  }
}

TEST(Base64Test, Decode) {
  struct Row {
    const char* name;
    std::string_view text;
    int srcLen;  // -1: the whole text
    std::string_view bytes;
  };
  // The sv suffix keeps the characters after an embedded NUL in the view, so the decoder is given
  // the full length and has to stop by itself. In "Zm9vY" the lone Y carries 6 bits, too few for a
  // byte.
  const Row rows[] = {
      {"plain", "Zm9vYmFy"sv, -1, "foobar"sv},
      {"padded", "Zm9vYg=="sv, -1, "foob"sv},
      {"line breaks", "Zm9v\r\nYmFy\r\n"sv, -1, "foobar"sv},
      {"blanks and tabs", " Zm 9v\tYm Fy "sv, -1, "foobar"sv},
      {"'=' between groups", "Zm9v=YmFy"sv, -1, "foobar"sv},
      {"'=' inside a group", "Zm=9v"sv, -1, "foo"sv},
      {"other punctuation", "Zm9v-_.YmFy"sv, -1, "foobar"sv},
      {"stops at NUL", "Zm9v\0YmFy"sv, -1, "foo"sv},
      {"stops at the given length", "Zm9vYmFy"sv, 4, "foo"sv},
      {"two characters give one byte", "Zm9vYg"sv, -1, "foob"sv},
      {"a lone sixth bit group gives nothing", "Zm9vY"sv, -1, "foo"sv},
      {"nothing of the alphabet", "!!\r\n=="sv, -1, ""sv},
      {"empty", ""sv, -1, ""sv},
      {"high bytes", "+/8="sv, -1, "\xFB\xFF"sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint8_t out[16];
    // Passed in as the capacity; the call replaces it with the number of bytes decoded.
    int outLen = sizeof out;
    const int srcLen = row.srcLen < 0 ? static_cast<int>(row.text.size()) : row.srcLen;
    ASSERT_TRUE(kz4::base64::Decode(row.text.data(), srcLen, out, &outLen));
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out), static_cast<size_t>(outLen)),
              row.bytes);
  }
}

// The decoder drops a whole group that does not fit: with room for 4, the first group writes 3
// bytes, the second would reach 6 and is only counted. The count is 6 for each capacity tried.
TEST(Base64Test, DecodeIntoTooSmallBufferGivesTheNeededCount) {
  const std::string_view text = "Zm9v\r\nYmFy"sv;  // 6 bytes
  for (const int given : {0, 1, 3, 4, 5}) {
    SCOPED_TRACE(given);
    uint8_t out[16];
    std::fill(std::begin(out), std::end(out), 0xA5);
    int outLen = given;
    EXPECT_FALSE(kz4::base64::Decode(text.data(), static_cast<int>(text.size()), out, &outLen));
    EXPECT_EQ(outLen, 6);
    // Starts at the given capacity, not at the bytes written, since what lies below it belongs to
    // the decoder.
    for (size_t i = static_cast<size_t>(given); i < sizeof out; ++i) {
      EXPECT_EQ(out[i], 0xA5) << "byte " << i << " written past the given size";
    }
  }
}

// A capacity equal to the byte count must pass, which pins the comparison as "greater than". With
// 7, the spare byte keeps its fill value.
TEST(Base64Test, DecodeIntoExactOrLargerBuffer) {
  const std::string_view text = "Zm9vYmFy"sv;
  for (const int given : {6, 7}) {
    SCOPED_TRACE(given);
    uint8_t out[8];
    std::fill(std::begin(out), std::end(out), 0xA5);
    int outLen = given;
    EXPECT_TRUE(kz4::base64::Decode(text.data(), static_cast<int>(text.size()), out, &outLen));
    EXPECT_EQ(outLen, 6);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out), 6), "foobar");
    EXPECT_EQ(out[6], 0xA5);
  }
}

TEST(Base64Test, DecodeWithoutBufferGivesTheCount) {
  const std::string_view text = "Zm9v\r\nYmE="sv;
  // Far more than the 5 bytes needed, so the false result can only come from the null destination.
  int outLen = 1000;
  EXPECT_FALSE(kz4::base64::Decode(text.data(), static_cast<int>(text.size()), nullptr, &outLen));
  EXPECT_EQ(outLen, 5);
}

// With no text there is nothing to count, and with no length there is nowhere to report it, so
// both are refused outright.
TEST(Base64Test, DecodeRefusesNullTextOrLength) {
  uint8_t out[8];
  int outLen = sizeof out;
  EXPECT_FALSE(kz4::base64::Decode(nullptr, 4, out, &outLen));
  EXPECT_FALSE(kz4::base64::Decode("Zm9v", 4, out, nullptr));
}

TEST(Base64Test, RoundTripOfRandomData) {
  std::vector<size_t> lengths;
  // Lengths up to 300 pass five line ends (57 to 285) and all three remainders; 0 goes through the
  // empty results of both overloads.
  for (size_t n = 0; n <= 300; ++n) {
    lengths.push_back(n);
  }
  // Larger sizes again with different remainders: 4095 is a multiple of 3, 4096 leaves one byte
  // and 65537 leaves two.
  for (const size_t n : {1000, 4095, 4096, 65537}) {
    lengths.push_back(n);
  }
  for (const size_t n : lengths) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = RandomBytes(n, static_cast<uint32_t>(n) + 7);
    for (const uint32_t flags : {kFlagNone, kFlagNoPad, kFlagNoCrLf}) {
      EXPECT_EQ(kz4::base64::Decode(kz4::base64::Encode(bytes, flags)), bytes) << "flags " << flags;
    }
  }
}

TEST(Base64Test, DecodesCoreutilsWrappedOutput) {
  // coreutils wraps at 76 characters with LF alone.
  for (const size_t n : {57, 1000}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = RandomBytes(n, 99);
    const auto result = kz4test::RunProcess(
        {"base64"}, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(kz4::base64::Decode(result.out), bytes);
  }
}

}  // namespace
