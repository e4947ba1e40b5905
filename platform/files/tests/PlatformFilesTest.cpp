// File addresses, text-mode line ends and whole-file reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileUrl.h"
#include "TempDir.h"
#include "TextMode.h"
#include "WholeFile.h"

namespace {

using namespace std::string_view_literals;
using kz4::files::ReadStatus;

// ---------------------------------------------------------------------------------------------
// file:/// addresses

TEST(FileUrlTest, FileUrlToPath) {
  struct Row {
    std::string_view url;
    std::optional<std::string> path;
  };
  const Row rows[] = {
      {"file:///home/a.xml"sv, "/home/a.xml"},
      {"FILE:///x"sv, "/x"},
      {"File:///tmp/dir/x y.xml"sv, "/tmp/dir/x y.xml"},
      {"file:///a%20b.xml"sv, "/a%20b.xml"},  // taken as written
      {"file:////twice"sv, "//twice"},
      {"file:///"sv, std::nullopt},
      {"file://"sv, std::nullopt},
      {"file://host/x"sv, std::nullopt},
      {"file:/x"sv, std::nullopt},
      {" file:///x"sv, std::nullopt},
      {"http://x"sv, std::nullopt},
      {"/home/a.xml"sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(kz4::files::FileUrlToPath(row.url), row.path);
    EXPECT_EQ(kz4::files::IsFileUrl(row.url), row.path.has_value());
  }
}

TEST(FileUrlTest, PathToFileUrl) {
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  struct Row {
    std::string_view path;
    std::string url;
  };
  const Row rows[] = {
      {"/home/a.xml"sv, "file:///home/a.xml"},
      {"/"sv, "file:///"},
      {"dir/a.xml"sv, "file://" + std::string(cwd) + "/dir/a.xml"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(kz4::files::PathToFileUrl(row.path), row.url);
  }
}

TEST(FileUrlTest, AbsolutePathSurvivesTheRoundTrip) {
  const std::string path = "/tmp/some dir/\xC5\xBC\xC3\xB3\xC5\x82w.xades";
  EXPECT_EQ(kz4::files::FileUrlToPath(kz4::files::PathToFileUrl(path)), path);
}

// ---------------------------------------------------------------------------------------------
// Text mode

struct TextModeRow {
  const char* name;
  std::string_view text;
  std::string_view onDisk;
};

const TextModeRow kTextModeRows[] = {
    {"empty", ""sv, ""sv},
    {"no line end", "abc"sv, "abc"sv},
    {"one line feed", "a\nb"sv, "a\r\nb"sv},
    {"line feed at the end", "x\n"sv, "x\r\n"sv},
    {"blank lines", "\n\n"sv, "\r\n\r\n"sv},
    {"CR LF gains a CR", "a\r\nb"sv, "a\r\r\nb"sv},
    {"lone CR stays", "a\rb"sv, "a\rb"sv},
    {"NUL passes", "a\0\nb"sv, "a\0\r\nb"sv},
};

TEST(TextModeTest, ToTextMode) {
  for (const TextModeRow& row : kTextModeRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kz4::files::ToTextMode(row.text), row.onDisk);
  }
}

TEST(TextModeTest, WriteTextModePutsTheTranslatedBytesOnDisk) {
  kz4test::TempDir dir;
  for (const TextModeRow& row : kTextModeRows) {
    SCOPED_TRACE(row.name);
    const auto path = dir.path() / "out.txt";
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(kz4::files::WriteTextMode(stream, row.text));
    std::fclose(stream);
    EXPECT_EQ(kz4test::ReadFileBytes(path), row.onDisk);
  }
}

TEST(TextModeTest, WriteTextModeReportsFailure) {
  EXPECT_FALSE(kz4::files::WriteTextMode(nullptr, "a\n"));

  kz4test::TempDir dir;
  const auto path = dir.WriteFile("read-only.txt", "");
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(kz4::files::WriteTextMode(stream, "a\n"));
  std::fclose(stream);
}

// ---------------------------------------------------------------------------------------------
// Whole files

TEST(WholeFileTest, ReadsEveryByte) {
  kz4test::TempDir dir;
  std::string content;
  for (int i = 0; i < 256 * 3; ++i) {
    content.push_back(static_cast<char>(i));
  }
  content += "\r\n\n\x1A tail";  // no text translation, no stop at ^Z
  const auto path = dir.WriteFile("all-bytes.bin", content);

  std::vector<unsigned char> bytes = {1, 2, 3};
  EXPECT_EQ(kz4::files::ReadWholeFile(path.c_str(), bytes), ReadStatus::kOk);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
}

TEST(WholeFileTest, Failures) {
  kz4test::TempDir dir;
  const auto empty = dir.WriteFile("empty.bin", "");
  const auto missing = dir.path() / "missing.bin";
  const auto folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);

  struct Row {
    const char* name;
    const char* path;
    ReadStatus status;
  };
  const Row rows[] = {
      {"missing file", missing.c_str(), ReadStatus::kNotOpened},
      {"folder", folder.c_str(), ReadStatus::kNotOpened},
      {"null path", nullptr, ReadStatus::kNotOpened},
      {"empty file", empty.c_str(), ReadStatus::kEmpty},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> bytes = {1, 2, 3};
    EXPECT_EQ(kz4::files::ReadWholeFile(row.path, bytes), row.status);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(WholeFileTest, FilesOf2GiBOrMoreAreTooLong) {
  // Sparse files: the length is all that is looked at, nothing is read.
  kz4test::TempDir dir;
  struct Row {
    const char* name;
    long long length;
  };
  const Row rows[] = {
      {"exactly 2 GiB", 2147483648LL},
      {"beyond 4 GiB", 4294967297LL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir.WriteFile("sparse.bin", "x");
    ASSERT_EQ(::truncate(path.c_str(), row.length), 0);
    std::vector<unsigned char> bytes = {1, 2, 3};
    EXPECT_EQ(kz4::files::ReadWholeFile(path.c_str(), bytes), ReadStatus::kTooLong);
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
