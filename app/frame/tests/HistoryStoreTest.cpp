// The signing history: day file bytes, appending, the reader's tables and deleting the folder.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <thread>

#include "FrameFolders.h"
#include "HistoryStore.h"
#include "KorvandelApp.h"
#include "ProgramValues.h"
#include "UtcTime.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;
using frametest::WriteBytes;

using frametest::UtcTime;

// Tags as the file holds them: FE FE FE and the kind byte.
std::string Tag(char kind) { return std::string("\xFE\xFE\xFE", 3) + kind; }

// Spells out the byte order instead of copying memory: each UTF-16 unit gives its low byte, then
// its high byte, so u"a" becomes 61 00 and U+017C becomes 7C 01.
std::string Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Builds one 64-byte block: a 4-byte tag, 56 payload bytes padded with zeros, and a closing 4-byte
// tag. The 56 bytes hold 28 UTF-16 units. resize would also cut a longer payload without a word,
// so callers must split long text themselves. In the expected bytes below, leading 01 opens a
// record and 03 each further block, while trailing 04 ends a field, 05 says the field goes on in
// the next block and 02 ends the record.
std::string Unit(char leading, const std::string& payload, char trailing) {
  std::string padded = payload;
  padded.resize(56, '\0');
  return Tag(leading) + padded + Tag(trailing);
}

std::filesystem::path HistoryDir(const FrameFolders& folders) { return folders.data() / "histry"; }

// What one run of the reader left behind. A result of 0 means the history was read to its end; -1
// comes both from a requested stop and from an absent history folder, so tests tell these apart by
// the entries.
struct ReadOutcome {
  int32_t result;
  std::vector<HistoryDayFile> files;
  std::vector<HistoryEntry> entries;
};

// Runs the reader on its own thread, as the history page does, and waits for it to end.
ReadOutcome ReadOnThread(const std::function<void(HistoryReadJob&)>& afterEntry = nullptr) {
  ReadOutcome outcome{};
  HistoryReadJob job;
  // The job keeps bare pointers into outcome, which the reader thread fills. Both objects
  // therefore have to outlive the thread, and outcome may be looked at only after the join.
  job.files = &outcome.files;
  job.entries = &outcome.entries;
  std::thread reader([&job, &afterEntry] {
    if (afterEntry) {
      // The hook runs on the reader thread while reading is still under way. It is handed the job
      // so that a test can set the stop word between two entries.
      ReadHistory(&job, [&job, &afterEntry] { afterEntry(job); });
    } else {
      ReadMyFile(&job);
    }
  });
  reader.join();
  // The reader sets this flag itself, and the join before it means the check needs no waiting.
  EXPECT_EQ(job.done.load(), 1);
  outcome.result = job.result.load();
  return outcome;
}

// These two lengths sit on either side of the block limit: 28 units fill a block exactly and 29
// spill one unit into a second. The test below asserts both lengths first, so an edit to the text
// can't quietly move the boundary.
const std::u16string k28 = u"Podpis XAdES-BES dokumentu A";            // 28 units
const std::u16string k29 = u"/home/user/Dokumenty/umowa.xm";           // 29 units

TEST(HistoryStoreTest, DayFileBytes) {
  ASSERT_EQ(k28.size(), 28u);
  ASSERT_EQ(k29.size(), 29u);
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bRegisterHistory = 1;
  EXPECT_EQ(app.SaveHistryAt({u"a.xml"}, {k29}, k28, UtcTime(2024, 3, 7, 12, 34, 56)), 1);
  // The order is time, description, name, path. The 28-unit description closes with 04 and gets no
  // empty follow-up block, while the 29-unit path is split 28 + 1, the first part ending in 05.
  // With the 11-byte date line this makes 11 + 5 * 64 = 331 bytes.
  const std::string expected =
      std::string("2024-03-07\n") + Unit('\x01', Le(u"2024-03-07 12:34:56"), '\x04') +
      Unit('\x03', Le(k28), '\x04') + Unit('\x03', Le(u"a.xml"), '\x04') +
      Unit('\x03', Le(k29.substr(0, 28)), '\x05') + Unit('\x03', Le(k29.substr(28)), '\x02');
  EXPECT_EQ(ReadBytes(HistoryDir(folders) / "03-07"), expected);
  EXPECT_EQ(app.m_strHistoryDay, "03-07");
  EXPECT_EQ(app.m_strHistoryFile, (HistoryDir(folders) / "03-07").string());
}

TEST(HistoryStoreTest, TwoRecordsOfOneDayAppendAndReadBack) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bRegisterHistory = 1;
  app.SaveHistryAt({u"a.xml"}, {u"/d/a.xml"}, u"XAdES-BES", UtcTime(2024, 3, 7, 8, 0, 0));
  const std::string first = ReadBytes(HistoryDir(folders) / "03-07");
  // Three paths for two names: the surplus one must not reach the file, or the reader could no
  // longer pair names with paths.
  app.SaveHistryAt({u"b.xml", u"c.xml"}, {u"/d/b.xml", u"/d/c.xml", u"/surplus"}, u"XAdES-T",
                   UtcTime(2024, 3, 7, 9, 30, 0));
  const std::string both = ReadBytes(HistoryDir(folders) / "03-07");
  ASSERT_EQ(both.substr(0, first.size()), first);
  // Six blocks are added: time, description, two names and two paths. The date line is not
  // repeated, since it belongs to the file and not to the record.
  EXPECT_EQ(both.size(), first.size() + 6 * 64);

  const ReadOutcome read = ReadOnThread();
  EXPECT_EQ(read.result, 0);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].time, u"2024-03-07 08:00:00");
  EXPECT_EQ(read.entries[0].description, u"XAdES-BES");
  EXPECT_EQ(read.entries[1].time, u"2024-03-07 09:30:00");
  EXPECT_EQ(read.entries[1].names, (std::vector<std::u16string>{u"b.xml", u"c.xml"}));
  EXPECT_EQ(read.entries[1].paths, (std::vector<std::u16string>{u"/d/b.xml", u"/d/c.xml"}));
}

TEST(HistoryStoreTest, EmptyFieldsAndRecordsWithoutFilesKeepTheFollowingRecords) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bRegisterHistory = 1;
  // The records lie one second apart on one day, so all four share a day file, and a field read
  // wrongly in one would show in those after it.
  const std::time_t day = UtcTime(2024, 5, 1, 10, 0, 0);
  app.SaveHistryAt({u"a.xml"}, {u"/d/a.xml"}, u"", day);
  app.SaveHistryAt({}, {}, u"no files", day + 1);
  app.SaveHistryAt({u"b.xml"}, {u""}, u"empty path", day + 2);
  app.SaveHistryAt({u"c.xml"}, {u"/d/c.xml"}, u"last", day + 3);
  const ReadOutcome read = ReadOnThread();
  EXPECT_EQ(read.result, 0);
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_EQ(read.entries[0].description, u"");
  EXPECT_EQ(read.entries[0].names, std::vector<std::u16string>{u"a.xml"});
  EXPECT_EQ(read.entries[1].description, u"no files");
  EXPECT_TRUE(read.entries[1].names.empty());
  // An empty path comes back as one empty string, not as an absent path, so the name keeps its
  // partner.
  EXPECT_EQ(read.entries[2].paths, std::vector<std::u16string>{u""});
  EXPECT_EQ(read.entries[3].description, u"last");
  EXPECT_EQ(read.entries[3].paths, std::vector<std::u16string>{u"/d/c.xml"});
}

TEST(HistoryStoreTest, DayFileOfAnotherYearOrDamagedIsMovedAsideNotTruncated) {
  // Day files are named by month and day alone, so a record of 7 March 2023 occupies the very name
  // that 7 March 2024 needs. The second row is 9 bytes long, shorter than the 11-byte date line.
  const std::pair<const char*, std::string> rows[] = {
      {"another year", std::string("2023-03-07\n") + Unit('\x01', Le(u"2023-03-07 10:00:00"), '\x04') +
                           Unit('\x03', Le(u"old"), '\x02')},
      {"damaged header", "20x4-03-0"},
  };
  for (const auto& [name, old] : rows) {
    SCOPED_TRACE(name);
    FrameFolders folders;
    WriteBytes(HistoryDir(folders) / "03-07", old);
    CKorvandelApp app;
    app.m_bRegisterHistory = 1;
    EXPECT_EQ(app.SaveHistryAt({u"a.xml"}, {u"/a.xml"}, u"new", UtcTime(2024, 3, 7, 11, 0, 0)), 1);
    const std::string now = ReadBytes(HistoryDir(folders) / "03-07");
    EXPECT_EQ(now.substr(0, 11), "2024-03-07\n");
    // The date line and four blocks (time, description, name, path) give 267 bytes, so nothing of
    // the old file was carried over.
    EXPECT_EQ(now.size(), 11u + 4 * 64);
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(HistoryDir(folders))) {
      if (entry.path().filename() != "03-07") {
        aside.push_back(ReadBytes(entry.path()));
      }
    }
    // Exactly one other file may exist, holding the old bytes unchanged; its name is left open
    // here.
    EXPECT_EQ(aside, std::vector<std::string>{old});
  }
}

TEST(HistoryStoreTest, HistoryOffWritesNothing) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bRegisterHistory = 0;
  // Returns 1 just as a written record does, so callers don't take a switched-off history for a
  // failure.
  EXPECT_EQ(app.SaveHistry({u"a.xml"}, {u"/a.xml"}, u"x"), 1);
  EXPECT_FALSE(std::filesystem::exists(HistoryDir(folders)));
}

// A write that the file system cuts short fails the call, is logged, and leaves the day file
// as it was. The child's file size limit makes its write fail (SIGXFSZ ignored: EFBIG).
TEST(HistoryStoreTest, ShortWriteIsReportedAndLogged) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bRegisterHistory = 1;
  const std::time_t day = UtcTime(2024, 6, 2, 10, 0, 0);
  ASSERT_EQ(app.SaveHistryAt({u"a.xml"}, {u"/a.xml"}, u"first", day), 1);
  const std::string before = ReadBytes(HistoryDir(folders) / "06-02");
  // Set before the fork so that the child inherits it; the parent switches it off again once the
  // child has ended.
  g_bLogEnabled = 1;
  // The signal setting and the size limit hold for a whole process, so they are confined to a
  // child and can't disturb the tests that follow.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The first record's file has 267 bytes and fits. The 2000-unit path needs 72 blocks, 75 with
    // time, description and name, so the second record adds 4800 bytes and passes the limit. The
    // limit covers each file the child writes, the log included.
    const rlimit limit = {1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // A return of 0 is the failure wanted here and becomes exit code 0. _exit leaves without
    // running destructors or exit handlers, so the child doesn't remove the folders the parent
    // still needs.
    const int result =
        app.SaveHistryAt({u"b.xml"}, {std::u16string(2000, u'p')}, u"second", day + 60);
    ::_exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  g_bLogEnabled = 0;
  // A child killed by a signal has no exit code, so this is settled before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(HistoryDir(folders) / "06-02"), before);
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folders.documents() / "Korvandel")) {
    log += ReadBytes(entry.path());
  }
  EXPECT_NE(log.find("end SaveHistry catch 2"), std::string::npos);
}

TEST(HistoryStoreTest, ReaderSkipsDamagedHeadersAndOrdersByDate) {
  FrameFolders folders;
  const std::string record = Unit('\x01', Le(u"2024-01-02 00:00:00"), '\x04') +
                             Unit('\x03', Le(u"d"), '\x02');
  // The later date is written first, and both files hold the same record time, so the order
  // checked below has to come from the date line.
  WriteBytes(HistoryDir(folders) / "05-06", "2024-05-06\n" + record);
  WriteBytes(HistoryDir(folders) / "01-02", "2024-01-02\n" + record);
  // The eleven letters have the length of a date line, so this file fails on content, whereas
  // "short" fails on length.
  WriteBytes(HistoryDir(folders) / "junk", "abcdefghijk" + record);
  WriteBytes(HistoryDir(folders) / "02-30", "2024-02-30\n" + record);  // no such date
  WriteBytes(HistoryDir(folders) / "short", "2024-01");
  // The content is valid, so it is the name alone that keeps this file out.
  WriteBytes(HistoryDir(folders) / "01-03.tmp-Ab12Cd", "2024-01-03\n" + record);
  std::filesystem::create_directories(HistoryDir(folders) / "folder");
  const ReadOutcome read = ReadOnThread();
  EXPECT_EQ(read.result, 0);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].path, (HistoryDir(folders) / "01-02").string());
  EXPECT_EQ(read.files[1].path, (HistoryDir(folders) / "05-06").string());
  // FILETIME of 2024-01-02 00:00 UTC.
  EXPECT_EQ(read.files[0].date,
            static_cast<uint64_t>(UtcTime(2024, 1, 2, 0, 0, 0)) * 10000000ULL + 116444736000000000ULL);
  EXPECT_EQ(read.entries.size(), 2u);
}

TEST(HistoryStoreTest, EqualDatesKeepTheListingOrder) {
  FrameFolders folders;
  for (const char* name : {"a", "b", "c", "d"}) {
    WriteBytes(HistoryDir(folders) / name,
               "2024-01-02\n" + Unit('\x01', Le(u"2024-01-02 00:00:00"), '\x04') +
                   Unit('\x03', Le(std::u16string(name, name + 1)), '\x02'));
  }
  // The order readdir gives depends on the file system and need not be alphabetical, so the
  // expected order is taken from the folder itself.
  std::vector<std::string> listed;
  DIR* dir = ::opendir(HistoryDir(folders).c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      listed.push_back((HistoryDir(folders).string() + "/") + name);
    }
  }
  ::closedir(dir);
  const ReadOutcome read = ReadOnThread();
  std::vector<std::string> order;
  for (const HistoryDayFile& file : read.files) {
    order.push_back(file.path);
  }
  std::vector<std::string> expected;
  for (const std::string& path : listed) {
    // Both lists are normalised so that a different spelling of the same path, such as a doubled
    // slash, doesn't count as a different order.
    expected.push_back(std::filesystem::path(path).lexically_normal().string());
  }
  for (std::string& path : order) {
    path = std::filesystem::path(path).lexically_normal().string();
  }
  EXPECT_EQ(order, expected);
}

TEST(HistoryStoreTest, StopIsHonouredInTheMiddleOfAFile) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bRegisterHistory = 1;
  const std::time_t day = UtcTime(2024, 7, 1, 10, 0, 0);
  for (int i = 0; i < 3; ++i) {
    app.SaveHistryAt({u"a.xml"}, {u"/a.xml"}, u"record", day + i);
  }
  // The stop is set after the first of three records in one day file. The entry already taken
  // stays in the list, and the result is -1.
  const ReadOutcome read = ReadOnThread([](HistoryReadJob& job) { job.stop.store(1); });
  EXPECT_EQ(read.result, -1);
  EXPECT_EQ(read.entries.size(), 1u);
}

TEST(HistoryStoreTest, NoHistoryFolderGivesMinusOne) {
  FrameFolders folders;
  const ReadOutcome read = ReadOnThread();
  EXPECT_EQ(read.result, -1);
  EXPECT_TRUE(read.files.empty());
  EXPECT_TRUE(read.entries.empty());
  CKorvandelApp app;
  // With no folder to remove, deletion still reports success, unlike the reader, which gives -1.
  EXPECT_EQ(app.DelHistry(), 1);
}

TEST(HistoryStoreTest, DelHistryRemovesTheFolderAndStartsAFreshDayFile) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bRegisterHistory = 1;
  const std::time_t day = UtcTime(2024, 8, 1, 10, 0, 0);
  app.SaveHistryAt({u"a.xml"}, {u"/a.xml"}, u"x", day);
  WriteBytes(HistoryDir(folders) / "sub" / "inner", "x");
  WriteBytes(HistoryDir(folders) / "readonly", "x");
  // On POSIX systems removing a file needs write permission on its folder, not on the file, so a
  // read-only file must not hold up the deletion.
  std::filesystem::permissions(HistoryDir(folders) / "readonly", std::filesystem::perms::owner_read);
  EXPECT_NE(app.DelHistry(), 0);
  EXPECT_FALSE(std::filesystem::exists(HistoryDir(folders)));
  // The remembered day and file path have to go with the folder; the save below falls on the same
  // day and must begin a new file with its own date line.
  EXPECT_TRUE(app.m_strHistoryDay.empty());
  EXPECT_TRUE(app.m_strHistoryFile.empty());
  EXPECT_EQ(app.SaveHistryAt({u"a.xml"}, {u"/a.xml"}, u"y", day + 5), 1);
  EXPECT_EQ(ReadBytes(HistoryDir(folders) / "08-01").substr(0, 11), "2024-08-01\n");
}

TEST(HistoryStoreTest, DeleteDirectoryNeverFollowsALinkOutOfTheFolder) {
  FrameFolders folders;
  const std::filesystem::path outside = folders.root() / "outside";
  WriteBytes(outside / "keep.txt", "keep");
  WriteBytes(HistoryDir(folders) / "03-07", "2024-03-07\n");
  std::filesystem::create_directories(HistoryDir(folders) / "nested");
  // One link lies at the top level and one inside a subfolder, so the walk is tested at both
  // depths.
  std::filesystem::create_directory_symlink(outside, HistoryDir(folders) / "link-to-folder");
  std::filesystem::create_symlink(outside / "keep.txt", HistoryDir(folders) / "nested" / "link-to-file");
  CKorvandelApp app;
  EXPECT_NE(app.DelHistry(), 0);
  EXPECT_FALSE(std::filesystem::exists(HistoryDir(folders)));
  EXPECT_EQ(ReadBytes(outside / "keep.txt"), "keep");

  // The history folder itself a link: the link goes, the folder it names stays.
  std::filesystem::create_directories(folders.data());
  // The deletion above has freed this name, so the link can take the place of the history folder.
  std::filesystem::create_directory_symlink(outside, HistoryDir(folders));
  EXPECT_NE(app.DelHistry(), 0);
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(HistoryDir(folders))));
  EXPECT_EQ(ReadBytes(outside / "keep.txt"), "keep");
}

}  // namespace
