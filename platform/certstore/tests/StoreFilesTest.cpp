// Replacing a file by a temporary one renamed over it, for names up to the file system's limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "StoreFiles.h"

namespace {

namespace fs = std::filesystem;

class StoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kz4-store-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { fs::remove_all(m_folder); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path m_folder;
};

// A name of `bytes` bytes: Polish two-byte letters (with one "a" where an odd count is left),
// then the ending.
std::string NameOf(size_t bytes, bool polish) {
  const std::string ending = ".xades";
  std::string stem;
  while (stem.size() + ending.size() < bytes) {
    stem += polish && stem.size() + ending.size() + 2 <= bytes ? "\xC5\xBC" : "a";
  }
  return stem + ending;
}

struct NameRow {
  const char* what;
  size_t bytes;
  bool polish;
};

// Names that leave room for the temporary ending, names that do not, and names that fill the
// limit: each is written whole, over an old file as well, and no temporary file is left.
TEST_F(StoreFilesTest, NamesUpToTheLimitAreWrittenAndReplaced) {
  const NameRow rows[] = {
      {"short", 12, false},
      {"room for the ending left", 238, false},
      {"one byte short of room", 239, false},
      {"one byte under the limit", 254, false},
      {"the limit", 255, false},
      {"the limit in two-byte letters", 255, true},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = NameOf(row.bytes, row.polish);
    ASSERT_EQ(name.size(), row.bytes);
    const fs::path path = m_folder / name;
    const std::vector<uint8_t> first = {'o', 'n', 'e'};
    const std::vector<uint8_t> second = {'t', 'w', 'o', '!'};
    ASSERT_TRUE(kz4::certstore::ReplaceFile(path, first, 0644)) << std::strerror(errno);
    ASSERT_TRUE(kz4::certstore::ReplaceFile(path, second, 0644)) << std::strerror(errno);
    EXPECT_EQ(kz4::certstore::ReadWholeFile(path), second);
    EXPECT_EQ(Names(), std::vector<std::string>{name});
    fs::remove(path);
  }
}

// A name longer than the limit is refused by the file system with its reason, and nothing is
// left in the folder.
TEST_F(StoreFilesTest, NameOverTheLimitIsRefusedWithItsReason) {
  const std::vector<uint8_t> bytes = {'x'};
  errno = 0;
  EXPECT_FALSE(kz4::certstore::ReplaceFile(m_folder / NameOf(256, false), bytes, 0644));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(Names().empty());
}

}  // namespace
