// File addresses, text-mode line ends and whole-file reading.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileUrl.h"
#include "HttpSettings.h"
#include "PrivateAppendFile.h"
#include "RegularFile.h"
#include "ScopedHttpLimits.h"
#include "TempDir.h"
#include "TextMode.h"
#include "WholeFile.h"

namespace {

using namespace std::string_view_literals;
using kz4::files::ReadStatus;

// ---------------------------------------------------------------------------------------------
// Files opened for appending where others may plant names

// A new file is made owner-only, an existing one is appended to; a link, a pipe (with or without
// a reader) or a folder under the name is refused at once and left as it was.
TEST(PrivateAppendFileTest, OnlyRegularFilesAreOpened) {
  const kz4test::TempDir dir;
  const std::filesystem::path target = dir.WriteFile("target.txt", "untouched");
  std::filesystem::create_symlink(target, dir.path() / "link.log");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.log").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir.path() / "read-pipe.log").c_str(), 0600), 0);
  // Without O_NONBLOCK this open would hang until a writer came. While the reader is held, a
  // write-only open of read-pipe.log finds somebody at the other end and could succeed, whereas
  // pipe.log has no reader, so a blocking open of it would never return. The two rows therefore
  // cover both ways a pipe can slip through.
  const int reader = ::open((dir.path() / "read-pipe.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_directory(dir.path() / "folder.log");
  dir.WriteFile("old.log", "before\n");
  const struct {
    const char* name;
    bool opened;
  } rows[] = {
      {"new.log", true}, {"old.log", true}, {"link.log", false},
      {"pipe.log", false}, {"read-pipe.log", false}, {"folder.log", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int fd = kz4::files::OpenPrivateAppend((dir.path() / row.name).c_str());
    EXPECT_EQ(fd >= 0, row.opened);
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, "line\n", 5), 5);
      // The flag keeps the descriptor from being inherited by a program started with exec.
      EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      ::close(fd);
    }
  }
  ::close(reader);
  EXPECT_EQ(kz4test::ReadFileBytes(dir.path() / "new.log"), "line\n");
  // The old line must come first. A write at offset zero would have left "line\ne\n", and a
  // truncating open only "line\n".
  EXPECT_EQ(kz4test::ReadFileBytes(dir.path() / "old.log"), "before\nline\n");
  EXPECT_EQ(kz4test::ReadFileBytes(target), "untouched");
  struct stat made {};
  ASSERT_EQ(::stat((dir.path() / "new.log").c_str(), &made), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the nine permission bits.
  EXPECT_EQ(made.st_mode & 0777, 0600u);
}

// An existing file of the user's own is made owner-only as it is opened, whatever mode it had,
// and stays the same file (its inode) with its lines kept; the file a planted link names keeps
// its mode.
TEST(PrivateAppendFileTest, AnExistingFileIsMadeOwnerOnlyInPlace) {
  const kz4test::TempDir dir;
  const std::filesystem::path target = dir.WriteFile("target.txt", "untouched");
  // The link's target starts at 0644 so that the last check can tell: had the open followed the
  // link and tightened the mode, it would read 0600 there.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  std::filesystem::create_symlink(target, dir.path() / "link.log");
  const struct {
    const char* name;
    mode_t mode;
  } rows[] = {{"read-by-all.log", 0644}, {"group-writes.log", 0664}, {"all-write.log", 0666},
              {"executable.log", 0755}, {"private.log", 0600}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path path = dir.WriteFile(row.name, "before\n");
    // chmod is not subject to the umask, so each row starts with exactly the mode it lists,
    // including the write bits a umask would usually strip at creation.
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = kz4::files::OpenPrivateAppend(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "line\n", 5), 5);
    ::close(fd);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The wider mask also takes in the set-user-ID, set-group-ID and sticky bits, so none of those
    // may be left on either.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    // Inode and device together identify a file. Copying the lines to a fresh file and renaming it
    // over the old one would pass the mode and content checks but fail here.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(kz4test::ReadFileBytes(path), "before\nline\n");
  }
  EXPECT_EQ(kz4::files::OpenPrivateAppend((dir.path() / "link.log").c_str()), -1);
  struct stat linked {};
  ASSERT_EQ(::stat(target.c_str(), &linked), 0);
  EXPECT_EQ(linked.st_mode & 07777, 0644u);
}

// A name another user planted in a shared folder is not appended to: their file (even one mode
// 0666), or a second link to a file. Both stay as they were.
TEST(PrivateAppendFileTest, AnotherUsersFileOrASecondLinkIsLeftUntouched) {
  const kz4test::TempDir dir;
  const std::filesystem::path own = dir.WriteFile("own.txt", "own");
  // own.txt now has a link count of 2. It is a regular file of the user's own, just like old.log
  // in the first test, so the count is what sets it apart.
  std::filesystem::create_hard_link(own, dir.path() / "second-link.log");
  const std::filesystem::path planted = dir.WriteFile("planted.log", "theirs");
  // Handing a file to another user takes root. When chown fails, && skips the chmod and the flag
  // stays false, so the file keeps its owner and its row is passed over.
  const bool plantedByAnother = ::chown(planted.c_str(), 65534, 65534) == 0 && ::chmod(planted.c_str(), 0666) == 0;
  struct Row {
    const char* name;
    bool applies;
    const char* before;
  };
  const Row rows[] = {{"second-link.log", true, "own"}, {"planted.log", plantedByAnother, "theirs"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.applies) {
      continue;  // only root can hand a file to another user
    }
    EXPECT_EQ(kz4::files::OpenPrivateAppend((dir.path() / row.name).c_str()), -1);
    EXPECT_EQ(kz4test::ReadFileBytes(dir.path() / row.name), row.before);
  }
  // The skip stands after the loop so that the hard link row is checked for every user; skipping
  // earlier would lose it.
  if (!plantedByAnother) {
    GTEST_SKIP() << "another user's file needs root to make; the link row ran";
  }
}

// A new private file is made only under a name nobody holds.
TEST(PrivateAppendFileTest, CreatePrivateFileNeverOpensAnExistingName) {
  const kz4test::TempDir dir;
  dir.WriteFile("taken.log", "kept");
  EXPECT_EQ(kz4::files::CreatePrivateFile((dir.path() / "taken.log").c_str()), -1);
  // errno is read right after the refused call, before another library call can overwrite it.
  // EEXIST shows that the name was the reason, not a missing folder or a permission.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(kz4test::ReadFileBytes(dir.path() / "taken.log"), "kept");
  const int fd = kz4::files::CreatePrivateFile((dir.path() / "new.log").c_str());
  ASSERT_GE(fd, 0);
  struct stat made {};
  // fstat asks about the descriptor itself, so the mode is that of the file just opened, whatever
  // its name may lead to by now.
  ASSERT_EQ(::fstat(fd, &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  ::close(fd);
}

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
    // IsFileUrl must agree with the conversion on each row, so a caller that asks first is not
    // then left without a path.
    EXPECT_EQ(kz4::files::IsFileUrl(row.url), row.path.has_value());
  }
}

TEST(FileUrlTest, PathToFileUrl) {
  char cwd[PATH_MAX];
  // The expected address of the relative row is built from this folder, so there is nothing to
  // compare with if it can't be had.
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
  // A blank and non-ASCII bytes come back unchanged only if neither direction percent-encodes or
  // decodes; encoding in one alone would break the round trip.
  const std::string path = "/tmp/some dir/\xC5\xBC\xC3\xB3\xC5\x82w.xades";
  EXPECT_EQ(kz4::files::FileUrlToPath(kz4::files::PathToFileUrl(path)), path);
}

// ---------------------------------------------------------------------------------------------
// Text mode

struct TextModeRow {
  const char* name;
  // A string_view carries its length, so the text may hold a NUL; a plain C string would end
  // there.
  std::string_view text;
  std::string_view onDisk;
};

// Each line feed gains a carriage return, whatever stands before it: the four bytes "a\r\nb"
// become the five bytes "a\r\r\nb". Text that already has CR LF ends is therefore changed too, and
// translating twice is not the same as translating once.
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
    // Binary mode keeps the stream from translating line ends itself, so the added carriage
    // returns can come only from WriteTextMode. Opening with "w" also empties what the previous
    // row left in out.txt.
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(kz4::files::WriteTextMode(stream, row.text));
    // Closing flushes the stdio buffer; read back before that, the file could still look empty.
    std::fclose(stream);
    EXPECT_EQ(kz4test::ReadFileBytes(path), row.onDisk);
  }
}

TEST(TextModeTest, WriteTextModeReportsFailure) {
  EXPECT_FALSE(kz4::files::WriteTextMode(nullptr, "a\n"));

  kz4test::TempDir dir;
  const auto path = dir.WriteFile("read-only.txt", "");
  // The write fails because the stream was opened for reading, not because of the file's
  // permissions, so the test gives the same result when run as root.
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
  // The cast keeps the low eight bits, so 768 rounds put each of the 256 byte values in three
  // times, NUL included.
  for (int i = 0; i < 256 * 3; ++i) {
    content.push_back(static_cast<char>(i));
  }
  content += "\r\n\n\x1A tail";  // no text translation, no stop at ^Z
  const auto path = dir.WriteFile("all-bytes.bin", content);

  // The vector starts filled to show that a successful read replaces its contents instead of
  // appending to them.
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
  // A missing file, a folder and a null path share one status. An empty file has its own, so a
  // caller can tell "nothing there" from "nothing in it".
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
    // A failed read must clear the caller's old bytes, or they could be taken for the file's
    // content.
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
  // 2147483648 is one more than a signed 32-bit length can hold. 4294967297 is 2^32 + 1, which cut
  // to 32 bits would be 1 and pass for a one-byte file, so the length has to be compared at full
  // width.
  const Row rows[] = {
      {"exactly 2 GiB", 2147483648LL},
      {"beyond 4 GiB", 4294967297LL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir.WriteFile("sparse.bin", "x");
    // Growing the file with truncate leaves a hole instead of writing data, so gigabytes of length
    // cost next to no disk space.
    ASSERT_EQ(::truncate(path.c_str(), row.length), 0);
    std::vector<unsigned char> bytes = {1, 2, 3};
    EXPECT_EQ(kz4::files::ReadWholeFile(path.c_str(), bytes), ReadStatus::kTooLong);
    EXPECT_TRUE(bytes.empty());
  }
}

// Paths a document may name that are no regular files on a real file system: each is refused
// before anything is read (a FIFO without a writer, /dev/zero and /dev/urandom would never let a
// reader finish; /proc and /sys files have made-up lengths).
TEST(WholeFileTest, OnlyRegularFilesOfRealFileSystemsAreRead) {
  kz4test::TempDir dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto linkToZero = dir.path() / "zero-link.xml";
  std::filesystem::create_symlink("/dev/zero", linkToZero);
  const auto linkToProc = dir.path() / "proc-link.xml";
  std::filesystem::create_symlink("/proc/self/status", linkToProc);
  const auto linkToFifo = dir.path() / "fifo-link.xml";
  std::filesystem::create_symlink(fifo, linkToFifo);

  // The /proc and /sys rows report themselves as regular files, so a check of the file type alone
  // would let them through; the file system they lie on has to count as well.
  const std::filesystem::path rows[] = {
      "/dev/zero",          "/dev/urandom",      "/dev/null",         fifo,
      linkToZero,           linkToProc,          linkToFifo,          "/proc/self/status",
      "/proc/self/environ", "/proc/self/cmdline", "/sys/kernel/uevent_seqnum",
      "/sys/devices/system/cpu/online",
  };
  for (const std::filesystem::path& row : rows) {
    SCOPED_TRACE(row);
    std::error_code error;
    // A missing path gives kNotOpened too, so a row naming nothing would pass without testing the
    // refusal.
    ASSERT_TRUE(std::filesystem::exists(row, error) || std::filesystem::is_symlink(row))
        << "the row must name something that exists";
    EXPECT_FALSE(kz4::files::RegularFile(row.c_str()).IsOpen());
    std::vector<unsigned char> bytes = {1, 2, 3};
    EXPECT_EQ(kz4::files::ReadWholeFile(row.c_str(), bytes), ReadStatus::kNotOpened);
    EXPECT_TRUE(bytes.empty());
    // The call before has emptied the vector, so it is filled again to show that ReadDocumentFile
    // clears it as well.
    bytes = {1, 2, 3};
    EXPECT_EQ(kz4::files::ReadDocumentFile(row.c_str(), bytes), ReadStatus::kNotOpened);
    EXPECT_TRUE(bytes.empty());
  }

  // A link to a regular file is followed.
  const auto content = dir.WriteFile("real.xml", "<a/>");
  const auto linkToReal = dir.path() / "real-link.xml";
  std::filesystem::create_symlink(content, linkToReal);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(kz4::files::ReadDocumentFile(linkToReal.c_str(), bytes), ReadStatus::kOk);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<a/>");
}

// A document's file is read within the HTTP layer's body cap; other whole-file reads keep their
// own bound.
TEST(WholeFileTest, DocumentFilesAreReadWithinTheHttpBodyCap) {
  const size_t usual = kz4::files::DocumentSizeCap();
  EXPECT_EQ(usual, kz4::http::CurrentHttpSettings().maxBodyBytes);
  // The optional lets the test end the small limits early with reset(), while the folder and its
  // files are still in use.
  std::optional<kz4test::ScopedHttpLimits> small(std::in_place, 0, 1000);
  EXPECT_EQ(kz4::files::DocumentSizeCap(), 1000u);

  kz4test::TempDir dir;
  // The cap is inclusive: 1000 bytes are read under a cap of 1000, and 1001 are too long.
  const auto atCap = dir.WriteFile("at-cap.bin", std::string(1000, 'a'));
  const auto overCap = dir.WriteFile("over-cap.bin", std::string(1001, 'b'));
  std::vector<unsigned char> bytes;
  EXPECT_EQ(kz4::files::ReadDocumentFile(atCap.c_str(), bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(kz4::files::ReadDocumentFile(overCap.c_str(), bytes), ReadStatus::kTooLong);
  EXPECT_TRUE(bytes.empty());
  // The same 1001 bytes that were refused as a document are read here, so the cap must stay out of
  // ReadWholeFile.
  EXPECT_EQ(kz4::files::ReadWholeFile(overCap.c_str(), bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes.size(), 1001u);

  small.reset();
  // The cap follows the settings in force at the time of the call; a value remembered from the
  // first call would already have failed the check for 1000.
  EXPECT_EQ(kz4::files::DocumentSizeCap(), usual);
}

}  // namespace
