// The program log: file name, line form, the off switch, the folder, and lines from threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "AppLog.h"
#include "FrameFolders.h"
#include "ProgramValues.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;

// 2013-03-05 09:07:30 UTC.
constexpr std::time_t kMorning = 1362474450;
// 2013-03-05 23:59:59 UTC.
constexpr std::time_t kBeforeMidnight = 1362527999;

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_savedTz = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (m_savedTz) {
      ::setenv("TZ", m_savedTz->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::filesystem::path LogFolder() const { return m_folders.documents() / "Korvandel"; }

  FrameFolders m_folders;
  std::optional<std::string> m_savedTz;
};

TEST_F(AppLogTest, FileNamedAfterTheFirstLineAndLinesInCrLf) {
  g_bLogEnabled = 1;
  EXPECT_EQ(WriteAppLogAt(u"start LoadSign", kMorning), 0);
  EXPECT_EQ(WriteAppLogAt(u"end LoadSign \u0142", kMorning + 3600), 0);
  const std::filesystem::path file = LogFolder() / "korvandel_2013_03_05_09_07.log";
  EXPECT_EQ(ReadBytes(file), "09:07:30 start LoadSign\r\n10:07:30 end LoadSign \xC5\x82\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A log of the same name left by an earlier run, readable by others, is appended to and made
// owner-only in place: the same file, its lines kept.
TEST_F(AppLogTest, AnExistingLogIsMadeOwnerOnlyAsItIsAppendedTo) {
  g_bLogEnabled = 1;
  std::filesystem::create_directories(LogFolder());
  const std::filesystem::path file = LogFolder() / "korvandel_2013_03_05_09_07.log";
  std::ofstream(file, std::ios::binary) << "09:00:00 earlier\r\n";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(WriteAppLogAt(u"start LoadSign", kMorning), 0);
  EXPECT_EQ(ReadBytes(file), "09:00:00 earlier\r\n09:07:30 start LoadSign\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(AppLogTest, RunOverMidnightKeepsItsFile) {
  g_bLogEnabled = 1;
  WriteAppLogAt(u"one", kBeforeMidnight);
  WriteAppLogAt(u"two", kBeforeMidnight + 2);
  EXPECT_EQ(ReadBytes(LogFolder() / "korvandel_2013_03_05_23_59.log"),
            "23:59:59 one\r\n00:00:01 two\r\n");
}

TEST_F(AppLogTest, NothingWrittenWhenOff) {
  g_bLogEnabled = 0;
  EXPECT_EQ(WriteAppLog(u"start x"), 0);
  EXPECT_EQ(WriteAppLogAt(u"start x", kMorning), 0);
  EXPECT_FALSE(std::filesystem::exists(LogFolder()));
  EXPECT_TRUE(g_szLogFileName.empty());
}

TEST_F(AppLogTest, NoDocumentsFolderGivesMinusOne) {
  g_bLogEnabled = 1;
  g_szDocumentsDir.clear();
  EXPECT_EQ(WriteAppLogAt(u"start x", kMorning), -1);
  EXPECT_TRUE(g_szLogFileName.empty());
}

TEST_F(AppLogTest, DeletedFolderIsCreatedAgainUnderTheSameName) {
  g_bLogEnabled = 1;
  WriteAppLogAt(u"first", kMorning);
  std::filesystem::remove_all(m_folders.documents());
  WriteAppLogAt(u"second", kMorning + 120);
  EXPECT_EQ(ReadBytes(LogFolder() / "korvandel_2013_03_05_09_07.log"), "09:09:30 second\r\n");
}

// Another user who can write the documents folder plants a link under the log's name: the log
// does not follow it, and the link's target stays as it was (a pipe is not waited on either, see
// PrivateAppendFile.h).
TEST_F(AppLogTest, ALinkOrPipePlantedUnderTheLogsNameIsNotFollowed) {
  g_bLogEnabled = 1;
  std::filesystem::create_directories(LogFolder());
  const std::filesystem::path log = LogFolder() / "korvandel_2013_03_05_09_07.log";
  const std::filesystem::path target = m_folders.documents() / "target.txt";
  std::ofstream(target) << "untouched";
  std::filesystem::create_symlink(target, log);
  EXPECT_EQ(WriteAppLogAt(u"start LoadSign", kMorning), 0);
  EXPECT_EQ(ReadBytes(target), "untouched");
  EXPECT_TRUE(std::filesystem::is_symlink(log));
}

// A file another user planted under the log's name in a shared documents folder (theirs, mode
// 0666; or a second link to a file) is left as it was: the log goes on under a new name of its
// own, and its first line names both.
TEST_F(AppLogTest, AFilePlantedUnderTheLogsNameIsLeftAndTheLogMoves) {
  g_bLogEnabled = 1;
  std::filesystem::create_directories(LogFolder());
  const std::filesystem::path log = LogFolder() / "korvandel_2013_03_05_09_07.log";
  const std::filesystem::path moved = LogFolder() / "korvandel_2013_03_05_09_07_1.log";
  const std::filesystem::path victim = m_folders.documents() / "victim.txt";
  std::ofstream(victim) << "victim";
  struct Row {
    const char* name;
    bool anotherOwner;
  };
  for (const Row& row : {Row {"second link", false}, Row {"another user's file", true}}) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(log);
    std::filesystem::remove(moved);
    g_szLogFileName.clear();
    if (row.anotherOwner) {
      std::ofstream(log) << "planted";
      if (::chown(log.c_str(), 65534, 65534) != 0 || ::chmod(log.c_str(), 0666) != 0) {
        continue;  // only root can hand a file to another user
      }
    } else {
      std::filesystem::create_hard_link(victim, log);
    }
    const std::string before = ReadBytes(log);
    EXPECT_EQ(WriteAppLogAt(u"start LoadSign", kMorning), 0);
    EXPECT_EQ(WriteAppLogAt(u"next", kMorning + 1), 0);
    EXPECT_EQ(ReadBytes(log), before);
    EXPECT_EQ(ReadBytes(moved), "09:07:30 log file " + log.string() +
                                    " is not this user's own file; the log goes on in " + moved.string() +
                                    "\r\n09:07:30 start LoadSign\r\n09:07:31 next\r\n");
    struct stat made {};
    ASSERT_EQ(::stat(moved.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(ReadBytes(victim), "victim");
}

TEST_F(AppLogTest, LinesOfThreadsNeverInterleave) {
  g_bLogEnabled = 1;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::u16string filler(300, u'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &filler] {
      for (int n = 0; n < kLines; ++n) {
        const std::string head = "T" + std::to_string(t) + " " + std::to_string(n) + " ";
        WriteAppLog(std::u16string(head.begin(), head.end()) + filler);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  g_bLogEnabled = 0;
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(LogFolder())) {
    all += ReadBytes(entry.path());
  }
  std::map<int, int> nextOfThread;
  size_t lines = 0;
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    std::istringstream fields(line);
    std::string time;
    std::string thread;
    int n = -1;
    std::string rest;
    fields >> time >> thread >> n >> rest;
    EXPECT_EQ(time.size(), 8u) << line;
    EXPECT_EQ(rest, std::string(300, 'x')) << line;
    ASSERT_EQ(thread.size(), 2u) << line;
    const int t = thread[1] - '0';
    EXPECT_EQ(n, nextOfThread[t]) << line;  // each thread's lines in its own order
    nextOfThread[t] = n + 1;
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

TEST(UIntToHexTextTest, Table) {
  const std::pair<uint32_t, std::u16string> rows[] = {
      {0, u"0"}, {0x20000000, u"20000000"}, {0xA0000006, u"a0000006"}, {0xFFFFFFFF, u"ffffffff"},
      {0x1F, u"1f"}};
  for (const auto& [value, text] : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(UIntToHexText(value), text);
  }
}

}  // namespace
