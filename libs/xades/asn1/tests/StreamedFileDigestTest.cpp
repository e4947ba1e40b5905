// File digests read in pieces: every length around the piece size and a sparse file over 2 GiB
// give the openssl command's digest; the size cap holds for the document digest alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CSHA.h"
#include "DigestUtilities.h"
#include "FileChunks.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "TempDir.h"

namespace {

constexpr size_t kChunk = kz4::files::kFileChunkBytes;

struct HashRow {
  int hashType;
  const char* opensslName;
};
constexpr HashRow kHashes[] = {{0, "-sha1"}, {1, "-sha256"}, {3, "-sha512"}};

// The digest the openssl command computes over the file; empty (and a failure) if it did not run.
std::vector<unsigned char> OpensslDigest(const char* algorithm, const std::filesystem::path& file) {
  const auto result = kz4test::RunProcess({"openssl", "dgst", algorithm, "-binary", file.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return {result.out.begin(), result.out.end()};
}

// The file's digest by the row's type is the openssl command's, with no failure text.
void ExpectOpensslDigest(const std::filesystem::path& file, const HashRow& row) {
  std::string errorText = "untouched";
  const std::vector<unsigned char> digest =
      ComputeFileDigest(file.c_str(), errorText, row.hashType);
  EXPECT_FALSE(digest.empty());
  EXPECT_EQ(digest, OpensslDigest(row.opensslName, file));
  EXPECT_EQ(errorText, "untouched");
}

// Bytes that differ from piece to piece, so that a piece read twice or left out shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(StreamedFileDigest, LengthsAroundThePieceSizeMatchOpenssl) {
  kz4test::TempDir dir;
  for (const size_t size : {size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 17}) {
    const std::filesystem::path file = dir.WriteFile("file.bin", Pattern(size));
    for (const HashRow& row : kHashes) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + row.opensslName);
      ExpectOpensslDigest(file, row);
    }
  }
}

TEST(StreamedFileDigest, EmptyFileHasNoDigest) {
  kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("empty.bin", "");
  for (const HashRow& row : kHashes) {
    SCOPED_TRACE(row.opensslName);
    std::string errorText;
    EXPECT_TRUE(ComputeFileDigest(file.c_str(), errorText, row.hashType).empty());
    EXPECT_EQ(errorText, row.hashType == 0 ? "SHA1::InputFile - File is empty: " + file.string()
                                           : "read file error");
  }
}

// The HTTP body cap bounds only a file that stands for a document read whole elsewhere (the
// document digest); a file digested by reference is taken whatever its length.
TEST(StreamedFileDigest, BodyCapBoundsOnlyTheDocumentDigest) {
  const kz4test::ScopedHttpLimits cap(0, kChunk + 1);
  kz4test::TempDir dir;
  const std::filesystem::path atCap = dir.WriteFile("at.bin", Pattern(kChunk + 1));
  const std::filesystem::path overCap = dir.WriteFile("over.bin", Pattern(kChunk + 2));
  for (const HashRow& row : kHashes) {
    SCOPED_TRACE(row.opensslName);
    ExpectOpensslDigest(atCap, row);
    ExpectOpensslDigest(overCap, row);
    std::string errorText;
    EXPECT_EQ(ComputeDocumentFileDigest(atCap.c_str(), errorText, row.hashType),
              OpensslDigest(row.opensslName, atCap));
    EXPECT_EQ(errorText, "");
    EXPECT_TRUE(ComputeDocumentFileDigest(overCap.c_str(), errorText, row.hashType).empty());
    EXPECT_EQ(errorText, row.hashType == 0
                             ? "SHA1::InputFile - File is too long: " + overCap.string()
                             : "read file error");
  }
}

// Lengths of 2 GiB and more do not fit the 32-bit lengths of whole-file reads; read in pieces
// they are digested as any other file, far beyond the cap. The file is sparse, with bytes
// written at both ends.
TEST(StreamedFileDigest, SparseFileOverTwoGibibytesMatchesOpenssl) {
  constexpr uint64_t kSize = (uint64_t{2} << 30) + 4097;
  kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("sparse.bin", "head of the file");
  std::filesystem::resize_file(file, kSize);
  {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(kSize - 4));
    stream.write("tail", 4);
    ASSERT_TRUE(stream.good());
  }
  ASSERT_EQ(std::filesystem::file_size(file), kSize);
  for (const HashRow& row : {kHashes[0], kHashes[1]}) {
    SCOPED_TRACE(row.opensslName);
    ExpectOpensslDigest(file, row);
  }
}

TEST(StreamedFileDigest, PiecesAreWholeButTheLastAndCoverTheFile) {
  kz4test::TempDir dir;
  const std::string content = Pattern(2 * kChunk + 5);
  const std::filesystem::path file = dir.WriteFile("file.bin", content);
  std::vector<size_t> sizes;
  std::string joined;
  EXPECT_EQ(kz4::files::ReadFileInChunks(file.c_str(), content.size(),
                                         [&](const unsigned char* piece, size_t size) {
                                           sizes.push_back(size);
                                           joined.append(reinterpret_cast<const char*>(piece),
                                                         size);
                                         }),
            kz4::files::ReadStatus::kOk);
  EXPECT_EQ(sizes, (std::vector<size_t>{kChunk, kChunk, 5}));
  EXPECT_EQ(joined, content);

  const struct {
    std::filesystem::path path;
    uint64_t bound;
    kz4::files::ReadStatus status;
  } refused[] = {
      {file, content.size() - 1, kz4::files::ReadStatus::kTooLong},
      {dir.WriteFile("empty.bin", ""), 10, kz4::files::ReadStatus::kEmpty},
      {dir.path() / "missing.bin", 10, kz4::files::ReadStatus::kNotOpened},
      {"/dev/zero", 10, kz4::files::ReadStatus::kNotOpened},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.path);
    bool handed = false;
    EXPECT_EQ(kz4::files::ReadFileInChunks(row.path.c_str(), row.bound,
                                           [&](const unsigned char*, size_t) { handed = true; }),
              row.status);
    EXPECT_FALSE(handed);
  }
}

// A copy of a digest under way goes on from the same point, independently of the original.
TEST(StreamedFileDigest, DigestCopiedMidwayGoesOnIndependently) {
  kz4test::TempDir dir;
  const auto* abc = reinterpret_cast<const unsigned char*>("abcdef");
  for (const HashRow& row : kHashes) {
    SCOPED_TRACE(row.opensslName);
    CSHA original(row.hashType);
    original.AddData(abc, 3);
    CSHA copy(original);
    CSHA assigned(row.hashType);
    assigned = original;
    original.AddData(abc + 3, 3);
    std::vector<unsigned char> whole(64), first(64), again(64);
    original.FinalDigest(whole.data());
    copy.FinalDigest(first.data());
    assigned.FinalDigest(again.data());
    const auto expectedWhole = OpensslDigest(row.opensslName, dir.WriteFile("w", "abcdef"));
    const auto expectedFirst = OpensslDigest(row.opensslName, dir.WriteFile("f", "abc"));
    whole.resize(expectedWhole.size());
    first.resize(expectedFirst.size());
    again.resize(expectedFirst.size());
    EXPECT_EQ(whole, expectedWhole);
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(again, expectedFirst);
  }
}

}  // namespace
