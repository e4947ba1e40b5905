// Small files taken again from memory while unchanged: each realistic change - a rewrite in
// place of the same length with its modification time put back, a replacement by rename, a
// removal, a change of rights - is seen at the next look, and a file read just after it was
// written is always read again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChangeStamp.h"
#include "ChangedFileCache.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kz4::settings::ChangedFileCache;

void Write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Writes in place, keeping the file (its inode) and putting its modification time back.
void RewriteInPlaceKeepingTime(const fs::path& file, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  Write(file, text);
  settingstest::PutTimesBack(file, before);
}

class ChangedFileCacheTest : public ::testing::Test {
 protected:
  // The file's text through the cache, counting the readings.
  std::string Look(const fs::path& file) {
    const auto text = m_cache.Get(file, [this](const std::vector<uint8_t>& bytes) {
      ++m_readings;
      return std::string(bytes.begin(), bytes.end());
    });
    return text ? *text : "(none)";
  }

  kz4test::TempDir m_dir;
  ChangedFileCache<std::string> m_cache;
  int m_readings = 0;
};

TEST_F(ChangedFileCacheTest, AnUnchangedSettledFileIsReadOnce) {
  const settingstest::SettledClock settled;
  const fs::path file = m_dir.WriteFile("a.conf", "A=1\n");
  EXPECT_EQ(Look(file), "A=1\n");
  EXPECT_EQ(Look(file), "A=1\n");
  EXPECT_EQ(Look(file), "A=1\n");
  EXPECT_EQ(m_readings, 1);
}

TEST_F(ChangedFileCacheTest, AFileJustWrittenIsReadEveryTime) {
  const fs::path file = m_dir.WriteFile("a.conf", "A=1\n");
  EXPECT_EQ(Look(file), "A=1\n");
  EXPECT_EQ(Look(file), "A=1\n");
  EXPECT_EQ(m_readings, 2);
}

TEST_F(ChangedFileCacheTest, EveryRealisticChangeIsSeenAtTheNextLook) {
  const struct {
    const char* what;
    void (*change)(const fs::path& file);
    const char* seen;
  } rows[] = {
      {"rewritten in place, same length, modification time put back",
       [](const fs::path& file) { RewriteInPlaceKeepingTime(file, "A=2\n"); }, "A=2\n"},
      {"replaced by rename, same length, modification time put back",
       [](const fs::path& file) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         const fs::path next = file.string() + ".new";
         Write(next, "A=3\n");
         settingstest::PutTimesBack(next, before);
         fs::rename(next, file);
       },
       "A=3\n"},
      {"rights changed", [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read); },
       "A=1\n"},
      {"removed", [](const fs::path& file) { fs::remove(file); }, "(none)"},
  };
  const settingstest::SettledClock settled;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path file = m_dir.WriteFile("a.conf", "A=1\n");
    ASSERT_EQ(Look(file), "A=1\n");
    const int readings = m_readings;
    ASSERT_EQ(Look(file), "A=1\n");
    ASSERT_EQ(m_readings, readings) << "taken from memory while unchanged";
    settingstest::WaitForALaterChangeStamp(file);
    row.change(file);
    EXPECT_EQ(Look(file), row.seen);
    if (fs::exists(file)) {
      EXPECT_EQ(m_readings, readings + 1) << "read again";
    }
    fs::remove(file);
  }
}

TEST_F(ChangedFileCacheTest, WhatCannotBeReadIsNothing) {
  const settingstest::SettledClock settled;
  EXPECT_EQ(Look(m_dir.path() / "missing"), "(none)");
  EXPECT_EQ(Look(m_dir.path()), "(none)") << "a folder";
  const fs::path file = m_dir.WriteFile("long.conf", std::string(100, 'x'));
  EXPECT_EQ(m_cache.Get(
                file, [](const std::vector<uint8_t>&) { return std::string("read"); }, 99),
            nullptr);
  EXPECT_EQ(*m_cache.Get(
                file, [](const std::vector<uint8_t>&) { return std::string("read"); }, 100),
            "read");
}

}  // namespace
