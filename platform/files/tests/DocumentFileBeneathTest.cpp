// A document file read beneath a folder: opened once as OpenRegularBeneath opens it (no link
// followed, no way out of the folder, only regular files) and those bytes read, within the
// document cap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WholeFile.h"

namespace {

using kz4::files::ReadStatus;

TEST(DocumentFileBeneath, ReadsOnlyRegularFilesBeneathTheFolderThroughNoLink) {
  kz4test::TempDir dir;
  const std::filesystem::path base = dir.path() / "base";
  std::filesystem::create_directories(base / "sub");
  dir.WriteFile("outside.txt", "outside");
  dir.WriteFile("base/a.txt", "a");
  dir.WriteFile("base/sub/b.txt", "b");
  dir.WriteFile("base/empty.txt", "");
  std::filesystem::create_symlink("../outside.txt", base / "link-out.txt");
  std::filesystem::create_symlink("a.txt", base / "link-in.txt");
  std::filesystem::create_symlink("sub", base / "dir-link");
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
  struct Row {
    std::string relative;
    ReadStatus status;
    const char* content;
  };
  const Row rows[] = {
      {"a.txt", ReadStatus::kOk, "a"},
      {"sub/b.txt", ReadStatus::kOk, "b"},
      {"./sub//b.txt", ReadStatus::kOk, "b"},
      {"empty.txt", ReadStatus::kEmpty, ""},
      {"../outside.txt", ReadStatus::kNotOpened, ""},
      {"link-out.txt", ReadStatus::kNotOpened, ""},
      {"link-in.txt", ReadStatus::kNotOpened, ""},
      {"dir-link/b.txt", ReadStatus::kNotOpened, ""},
      {"sub", ReadStatus::kNotOpened, ""},
      {"fifo", ReadStatus::kNotOpened, ""},
      {"missing.txt", ReadStatus::kNotOpened, ""},
      {(base / "a.txt").string(), ReadStatus::kNotOpened, ""},  // absolute: out of the folder
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.relative + "\"");
    std::vector<unsigned char> bytes = {1};
    EXPECT_EQ(kz4::files::ReadDocumentFileBeneath(base.c_str(), row.relative.c_str(), bytes),
              row.status);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.content);
  }
  std::vector<unsigned char> bytes = {1};
  EXPECT_EQ(kz4::files::ReadDocumentFileBeneath((dir.path() / "none").c_str(), "a.txt", bytes),
            ReadStatus::kNotOpened);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
