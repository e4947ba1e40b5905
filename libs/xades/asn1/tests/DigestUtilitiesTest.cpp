/*
 * Compares the digest functions for bytes in memory, local files and web addresses with what the
 * openssl command gives for the same content, so no digest is written into the tests. One table of
 * hash types drives both the in-memory and the file tests: a type with an openssl name must give
 * that digest, one without must give an empty vector. Failures are checked by return code or exact
 * error text. The address test needs a loopback HTTP server and is skipped without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DigestUtilities.h"
#include "RunProcess.h"
#include "ScopedTestTrust.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The digest the openssl command computes over the bytes.
std::vector<unsigned char> Reference(const char* algorithm, const std::string& bytes) {
  // With no file argument openssl dgst hashes its standard input, and -binary makes it print the
  // raw digest instead of hex, so the output can be compared byte for byte.
  const auto result = kz4test::RunProcess({"openssl", "dgst", algorithm, "-binary"}, bytes);
  // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failed run marks the
  // test and the function still returns whatever was printed.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return Bytes(result.out);
}

struct HashRow {
  int hashType;
  const char* opensslName;  // null: no algorithm
};
// Type 2 lies between valid numbers and still has no digest here; 4 and -1 lie just outside the
// range.
constexpr HashRow kHashRows[] = {{0, "-sha1"}, {1, "-sha256"}, {3, "-sha512"},
                                 {2, nullptr}, {4, nullptr},   {-1, nullptr}};

TEST(DigestUtilitiesTest, DigestOfBytesByHashType) {
  // The empty message matters because it has a real digest (20 bytes for type 0), which must not
  // be confused with the empty vector of an unknown type.
  for (const std::string& message : {std::string(), std::string("abc"), std::string(1000, 'z')}) {
    for (const HashRow& row : kHashRows) {
      SCOPED_TRACE(std::to_string(row.hashType) + " over " + std::to_string(message.size()));
      const auto* data = reinterpret_cast<const unsigned char*>(message.data());
      const auto expected =
          row.opensslName ? Reference(row.opensslName, message) : std::vector<unsigned char>();
      EXPECT_EQ(ComputeDigest(data, message.size(), row.hashType), expected);
      // The preset text shows that neither a digest nor an unknown type writes to errorText.
      std::string errorText = "untouched";
      EXPECT_EQ(ComputeDigestEx(data, message.size(), errorText, row.hashType), expected);
      EXPECT_EQ(errorText, "untouched");
    }
  }
}

TEST(DigestUtilitiesTest, ReadLocalFileResults) {
  kz4test::TempDir dir;
  const auto file = dir.WriteFile("doc.xml", "<a/>");
  const auto empty = dir.WriteFile("empty", "");
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ReadLocalFile(file.c_str(), bytes), 0);
  EXPECT_EQ(bytes, Bytes("<a/>"));
  // An empty file has its own code, -3, while a missing file and a directory both give -1.
  EXPECT_EQ(ReadLocalFile(empty.c_str(), bytes), -3);
  EXPECT_EQ(ReadLocalFile((dir.path() / "missing").c_str(), bytes), -1);
  EXPECT_EQ(ReadLocalFile(dir.path().c_str(), bytes), -1);
}

TEST(DigestUtilitiesTest, FileDigestsAndTheirFailureTexts) {
  kz4test::TempDir dir;
  std::string content(20 << 20, '\0');  // larger than one read chunk of the SHA-1 file reader
  // The bytes vary with position (i = 1, 2, 3 give 16, 32, 49), so chunks read wrongly are more
  // likely to show than with a constant fill.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
  const auto file = dir.WriteFile("big.bin", content);
  const auto empty = dir.WriteFile("empty.bin", "");
  const std::string missing = (dir.path() / "missing.bin").string();

  for (const HashRow& row : kHashRows) {
    SCOPED_TRACE(row.hashType);
    std::string errorText = "untouched";
    const auto digest = ComputeFileDigest(file.c_str(), errorText, row.hashType);
    EXPECT_EQ(digest,
              row.opensslName ? Reference(row.opensslName, content) : std::vector<unsigned char>());
    EXPECT_EQ(errorText, "untouched");
  }

  // Type 0 has its own texts, which name the path and tell an empty file from a missing one; the
  // other types share one text. Type 2 reports the read failure too, although on a readable file
  // it leaves the text alone.
  const struct {
    std::string path;
    int hashType;
    std::string errorText;
  } failures[] = {
      {empty.string(), 0, "SHA1::InputFile - File is empty: " + empty.string()},
      {missing, 0, "SHA1::InputFile - File doesn't exist: " + missing},
      {empty.string(), 1, "read file error"},
      {empty.string(), 3, "read file error"},
      {missing, 3, "read file error"},
      {empty.string(), 2, "read file error"},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.path + " " + std::to_string(row.hashType));
    std::string errorText;
    EXPECT_TRUE(ComputeFileDigest(row.path.c_str(), errorText, row.hashType).empty());
    EXPECT_EQ(errorText, row.errorText);
  }
}

TEST(DigestUtilitiesTest, DigestOfContentBehindAnAddress) {
  const auto ports = kz4test::HttpPorts();
  const auto pki = kz4test::PkiDir();
  if (!ports || !pki) GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
  const kz4test::ScopedTestTrust trust(*pki);

  std::filesystem::create_directories(kz4test::HttpServedDir());
  const std::string policy = "policy document";
  {
    FILE* f = std::fopen((kz4test::HttpServedDir() / "policy.der").c_str(), "wb");
    std::fwrite(policy.data(), 1, policy.size(), f);
    // Closing flushes the buffered bytes, so it must come before the first request for the file.
    std::fclose(f);
  }
  const std::string http = "http://127.0.0.1:" + std::to_string(ports->http) + "/files/policy.der";
  const std::string https =
      "https://localhost:" + std::to_string(ports->https) + "/files/policy.der";
  for (const std::string& address : {http, https}) {
    SCOPED_TRACE(address);
    // Starting from a non-empty text shows that a successful fetch clears it, unlike
    // ComputeFileDigest, which leaves it as it was.
    std::string errorText = "previous";
    EXPECT_EQ(ReadFileOrUrl(address.c_str(), errorText, 1), Reference("-sha256", policy));
    EXPECT_EQ(errorText, "");
    // The fetch succeeded, so the text is empty even though type 2 gives no digest.
    errorText = "previous";
    EXPECT_TRUE(ReadFileOrUrl(address.c_str(), errorText, 2).empty());
    EXPECT_EQ(errorText, "");
  }

  const std::string missing = "http://127.0.0.1:" + std::to_string(ports->http) + "/nolength";
  kz4test::TempDir dir;
  const std::string localPath = dir.WriteFile("local.xml", "<a/>").string();
  for (const std::string& address : {missing, localPath, "file://" + localPath}) {
    SCOPED_TRACE(address);
    std::string errorText;
    EXPECT_TRUE(ReadFileOrUrl(address.c_str(), errorText, 0).empty());
    EXPECT_EQ(errorText, "File not exist: " + address);
  }
}

TEST(DigestUtilitiesTest, RandomBytesDiffer) {
  const auto first = GenerateRandomBytes(8);
  const auto second = GenerateRandomBytes(8);
  ASSERT_EQ(first.size(), 8u);
  ASSERT_EQ(second.size(), 8u);
  EXPECT_NE(first, second);
  // Catches a buffer returned unfilled. Eight uniformly random bytes are all zero once in 2^64
  // draws, so a chance failure is negligible.
  EXPECT_NE(first, std::vector<unsigned char>(8, 0));
  EXPECT_TRUE(GenerateRandomBytes(0).empty());
}

}  // namespace
