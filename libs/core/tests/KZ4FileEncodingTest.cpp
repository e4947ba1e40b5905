/*
 * Pins KZ4File's conversions between bytes and text, its address checks and its digests. The
 * base64 calls work in two steps: a null output with length 0 returns a sufficient size, and that
 * length is then the capacity for the real call, which returns the count written. The hex and
 * digest calls take containers they do not resize; one that is too small gets only the required
 * size back. Longer base64 texts and the digests are compared with the base64 and openssl
 * command-line tools, so these must be available where the tests run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KZ4File.h"
#include "RunProcess.h"
#include "TempDir.h"

namespace {

// The view carries its own length, so zero bytes inside a binary digest are kept.
std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(KZ4FileEncodingTest, Base64EncodeSizeQueryThenEncode) {
  KZ4File file;
  const unsigned char abc[] = {'a', 'b', 'c'};
  int32_t length = 0;
  // The query answers 6 although 4 characters are written below, so it gives room enough and not
  // the exact length. The real call's result is the one to use.
  EXPECT_EQ(file.base64Encode(abc, 3, nullptr, &length), 6);
  EXPECT_EQ(length, 6);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(file.base64Encode(abc, 3, buffer, &length), 4);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(buffer, 5), "YWJj#");  // no terminator

  EXPECT_EQ(file.base64Encode(abc, 0, buffer, &length), -1);
  EXPECT_EQ(file.base64Encode(abc, -5, buffer, &length), -1);
  length = 6;
  EXPECT_EQ(file.base64Encode(nullptr, 3, buffer, &length), -3);
  EXPECT_EQ(length, 6);
  length = 6;
  // A null output counts as a size query only when length is 0; with any capacity left in it, as
  // here, the call fails with -3.
  EXPECT_EQ(file.base64Encode(abc, 3, nullptr, &length), -3);
}

TEST(KZ4FileEncodingTest, Base64EncodeBreaksLinesAfterEvery57Bytes) {
  KZ4File file;
  // 57 bytes encode to 57 / 3 * 4 = 76 characters, one full line. The counts lie on both sides of
  // that limit, on two full lines (114) and on three lines plus 29 bytes (200).
  for (const int32_t count : {4, 56, 57, 58, 114, 200}) {
    SCOPED_TRACE(count);
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 37);
    int32_t length = 0;
    const int32_t required = file.base64Encode(bytes.data(), count, nullptr, &length);
    std::string text(static_cast<size_t>(required), '\0');
    const int32_t written = file.base64Encode(bytes.data(), count, text.data(), &length);
    ASSERT_GT(written, 0);
    text.resize(static_cast<size_t>(written));

    kz4test::TempDir dir;
    const auto path = dir.WriteFile("in.bin", std::string(bytes.begin(), bytes.end()));
    const auto reference = kz4test::RunProcess({"base64", "-w", "76", path.string()});
    ASSERT_EQ(reference.exitCode, 0);
    std::string expected;  // coreutils writes LF after every line; ours writes CR LF between
    for (const char c : reference.out)
      expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A short last line has no line break, but a full one keeps it: 57 bytes give 76 + 2 = 78
    // characters, and 58 give 76 + 2 + 4 = 82.
    if (count % 57 != 0) expected.resize(expected.size() - 2);
    EXPECT_EQ(text, expected);
  }
}

TEST(KZ4FileEncodingTest, Base64Decode) {
  KZ4File file;
  int32_t length = 0;
  EXPECT_EQ(file.base64Decode("YWJj", nullptr, &length), 4);
  EXPECT_EQ(length, 4);
  unsigned char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(file.base64Decode("YWJj", buffer, &length), 3);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(buffer, buffer + 4), "abc#");

  // Characters outside the alphabet are skipped.
  length = 16;
  unsigned char decoded[16];
  // The eight alphabet characters left after skipping, YWJjZGVm, decode to 6 bytes.
  EXPECT_EQ(file.base64Decode("YW\r\nJj ZG\tVm", decoded, &length), 6);
  EXPECT_EQ(std::string(decoded, decoded + 6), "abcdef");

  EXPECT_EQ(file.base64Decode("", buffer, &length), -1);
  EXPECT_EQ(file.base64Decode(nullptr, buffer, &length), -1);
  length = 4;
  EXPECT_EQ(file.base64Decode("YWJj", nullptr, &length), -3);
  EXPECT_EQ(length, 4);
}

TEST(KZ4FileEncodingTest, HexConversions) {
  KZ4File file;
  std::string text;
  // The text is not grown: an empty one stays empty and only the required 4 is returned.
  EXPECT_EQ(file.bin2str({0x00, 0xAB}, text), 4);
  EXPECT_EQ(text, "");
  text = "    ";
  EXPECT_EQ(file.bin2str({0x00, 0xAB}, text), 4);
  EXPECT_EQ(text, "00AB");
  text = "zzzzzz";
  EXPECT_EQ(file.bin2str({0x0A}, text), 2);
  // Only the first two characters are overwritten, so the caller must cut a longer text to the
  // returned length.
  EXPECT_EQ(text, "0Azzzz");

  std::string hex = "0aB";
  std::vector<unsigned char> bytes;
  EXPECT_EQ(file.str2bin(hex, bytes), 2);
  EXPECT_TRUE(bytes.empty());
  // The input string itself is changed to upper case, even when the call only reports a size.
  EXPECT_EQ(hex, "0AB");
  bytes.assign(3, 0xEE);
  EXPECT_EQ(file.str2bin(hex, bytes), 2);
  // An odd last digit becomes the high half of its byte, so "0AB" gives 0A and B0; the third byte
  // is not touched.
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x0A, 0xB0, 0xEE}));
}

TEST(KZ4FileEncodingTest, AddressKinds) {
  KZ4File file;
  const struct {
    const char* text;
    bool isFile;
    bool isHttp;
  } rows[] = {
      {"file:///c:/a.xml", true, false},
      {"FILE:///x", true, false},
      {"file:///", false, false},
      {"HTTP://h", false, true},
      {"http://", false, false},
      {"https://h", false, false},
      {"", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(file.isItFile(row.text), row.isFile);
    EXPECT_EQ(file.isItHttp(row.text), row.isHttp);
  }
  EXPECT_FALSE(file.isItFile(nullptr));
  EXPECT_FALSE(file.isItHttp(nullptr));
}

TEST(KZ4FileEncodingTest, DigestsOfBytes) {
  KZ4File file;
  const unsigned char abc[] = {'a', 'b', 'c'};
  const struct {
    int32_t algorithm;
    const char* opensslName;
    size_t length;
  } rows[] = {{0, "-sha1", 20}, {1, "-sha256", 32}, {3, "-sha512", 64}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.algorithm);
    // With no file named, openssl dgst hashes its standard input, and -binary makes it print raw
    // bytes instead of hex, ready to compare with the vector.
    const auto reference =
        kz4test::RunProcess({"openssl", "dgst", row.opensslName, "-binary"}, "abc");
    ASSERT_EQ(reference.exitCode, 0);
    std::vector<unsigned char> digest(row.length, 0);
    EXPECT_EQ(file.mysha1(abc, 3, row.algorithm, digest), static_cast<int32_t>(row.length));
    EXPECT_EQ(digest, Bytes(reference.out));

    std::vector<unsigned char> small;  // too small: size only
    EXPECT_EQ(file.mysha1(abc, 3, row.algorithm, small), static_cast<int32_t>(row.length));
    EXPECT_TRUE(small.empty());
  }
  std::vector<unsigned char> digest(64, 0);
  EXPECT_EQ(file.mysha1(abc, 3, 2, digest), -1);
  EXPECT_EQ(file.mysha1(abc, 3, 7, digest), -1);
  EXPECT_EQ(file.mysha1(abc, -1, 0, digest), -1);
  // None of the refused calls, with algorithm 2 or 7 or a negative length, may write to the
  // digest.
  EXPECT_EQ(digest, std::vector<unsigned char>(64, 0));
  // The empty message.
  const auto reference = kz4test::RunProcess({"openssl", "dgst", "-sha1", "-binary"}, "");
  std::vector<unsigned char> empty(20, 0);
  // Null data is accepted with length 0, whereas base64Encode returns -1 for a count of 0.
  EXPECT_EQ(file.mysha1(nullptr, 0, 0, empty), 20);
  EXPECT_EQ(empty, Bytes(reference.out));
}

}  // namespace
