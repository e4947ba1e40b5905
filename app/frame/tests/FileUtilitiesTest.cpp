// Whole-file writing and reading, folder creation, existence tests and the user's folders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "FileUtilities.h"
#include "FrameFolders.h"
#include "ProgramValues.h"
#include "StoreFiles.h"
#include "Utf.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;
using frametest::WriteBytes;

std::u16string Wide(const std::filesystem::path& path) { return kz4::text::ToUtf16(path.string()); }

TEST(FileUtilitiesTest, UserFoldersComeFromTheXdgFolders) {
  FrameFolders folders;
  EXPECT_EQ(InitUserFolders(), 0x11);
  EXPECT_EQ(g_szDataDir, Wide(folders.data()));
  EXPECT_EQ(g_szDocumentsDir, Wide(folders.documents()));

  // Without the variables: ~/.local/share and the documents folder named in user-dirs.dirs.
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DOCUMENTS_DIR");
  WriteBytes(folders.root() / "xdg-config" / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n");
  EXPECT_EQ(InitUserFolders(), 0x11);
  EXPECT_EQ(g_szDataDir, Wide(folders.root() / "home" / ".local" / "share" / "Korvandel"));
  EXPECT_EQ(g_szDocumentsDir, Wide(folders.root() / "home" / "Dokumenty"));

  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(InitUserFolders(), 0);
  EXPECT_TRUE(g_szDataDir.empty());
  EXPECT_TRUE(g_szDocumentsDir.empty());
  std::vector<uint8_t> value = {1, 2};
  EXPECT_EQ(ReadShellFolderValue(value, u"AppData"), -1);
  EXPECT_TRUE(value.empty());
}

TEST(FileUtilitiesTest, ExecutableFolderHoldsTheRunningProgram) {
  const std::u16string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), u'/');
  EXPECT_NE(folder.back(), u'/');
  EXPECT_EQ(FileExists(u"KorvandelFrameTests", kBaseAbsolute, folder), 1);
}

TEST(FileUtilitiesTest, ShellFolderValueIsTerminatedUtf16) {
  FrameFolders folders;
  ::setenv("XDG_DOCUMENTS_DIR", "/d\u0142", 1);
  std::vector<uint8_t> value;
  EXPECT_EQ(ReadShellFolderValue(value, u"Personal"), 0);
  EXPECT_EQ(value, (std::vector<uint8_t>{'/', 0, 'd', 0, 0x42, 0x01, 0, 0}));
  EXPECT_EQ(ReadShellFolderValue(value, u"personal"), -1);
}

TEST(FileUtilitiesTest, WriteTextFileAndReadTextFileFallBack) {
  FrameFolders folders;
  const std::u16string folder = u"/korvandelData";
  // Program folder copy only.
  WriteBytes(folders.program() / "korvandelData" / "a.xml", "program copy");
  std::u16string text = u"unchanged";
  EXPECT_EQ(ReadTextFile(kBaseDataFolder, folder, u"a.xml", text, 0), 1);
  EXPECT_EQ(text, u"program copy");
  // An empty data copy counts as missing.
  EXPECT_EQ(WriteTextFile(kBaseDataFolder, folder, u"a.xml", u"", 1), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(folders.settings() / "a.xml"));
  EXPECT_EQ(ReadTextFile(kBaseDataFolder, folder, u"a.xml", text, 0), 1);
  EXPECT_EQ(text, u"program copy");
  text = u"unchanged";
  EXPECT_EQ(ReadTextFile(kBaseAbsolute, Wide(folders.settings()), u"a.xml", text, 0), 0);
  EXPECT_EQ(text, u"unchanged");
  // A data copy is read first; its text ends at a zero byte.
  WriteBytes(folders.settings() / "a.xml", std::string("data \xC5\x82\0rest", 11));
  EXPECT_EQ(ReadTextFile(kBaseDataFolder, folder, u"a.xml", text, 0), 1);
  EXPECT_EQ(text, u"data \u0142");
  text = u"unchanged";
  EXPECT_EQ(ReadTextFile(kBaseDataFolder, folder, u"a.xml", text, 1), 1);
  EXPECT_EQ(text, u"unchanged");
  EXPECT_EQ(ReadTextFile(kBaseDataFolder, folder, u"missing.xml", text, 1), 0);
}

TEST(FileUtilitiesTest, WriteTextFileReplacesAReadOnlyFile) {
  FrameFolders folders;
  const std::filesystem::path file = folders.settings() / "conf.xml";
  WriteBytes(file, "old");
  ::chmod(file.c_str(), 0444);
  EXPECT_EQ(WriteTextFile(kBaseDataFolder, u"/korvandelData", u"conf.xml", u"new \u0142", 1), 1);
  EXPECT_EQ(ReadBytes(file), "new \xC5\x82");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folders.settings())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// A name of `bytes` bytes made of the letter, with "a" where the letter's bytes do not fill it,
// and the ending.
std::string NameOfBytes(size_t bytes, const std::string& letter, const std::string& ending) {
  std::string name;
  while (name.size() + letter.size() + ending.size() <= bytes) {
    name += letter;
  }
  name.append(bytes - name.size() - ending.size(), 'a');
  return name + ending;
}

// A file whose name is near or at the file system's limit is replaced like any other: the
// temporary file beside it starts with as much of the name, in whole characters, as leaves room
// for its ".tmp-" ending, which the store and history readers skip.
TEST(FileUtilitiesTest, WriteTextFileReplacesAFileWhoseNameFillsTheLimit) {
  struct Row {
    const char* what;
    size_t bytes;
    std::string letter;
    size_t kept;  // bytes of the name the temporary name starts with
  };
  const std::vector<Row> rows = {
      {"a short name starts its temporary name whole", 20, "z", 20},
      {"the longest name a whole temporary name fits beside", 238, "z", 238},
      {"one byte more", 239, "z", 238},
      {"two-byte letters filling the limit", 255, "\xC5\xBC", 238},
      {"three-byte letters filling the limit, cut before a whole letter", 255, "\xE6\x96\x87", 237},
  };
  FrameFolders folders;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = NameOfBytes(row.bytes, row.letter, ".xades");
    ASSERT_EQ(name.size(), row.bytes);
    const std::filesystem::path file = folders.documents() / name;
    WriteBytes(file, "<old/>");
    std::string temporary;
    kz4::certstore::SetBeforeRenameHookForTests([&](const std::filesystem::path&) {
      for (const auto& entry : std::filesystem::directory_iterator(folders.documents())) {
        if (entry.path().filename() != name) {
          temporary = entry.path().filename().string();
        }
      }
    });
    const int written = WriteTextFile(kBaseAbsolute, Wide(file), u"", u"<nowy \u017C/>", 0);
    kz4::certstore::SetBeforeRenameHookForTests({});
    EXPECT_EQ(written, 1);
    EXPECT_EQ(ReadBytes(file), "<nowy \xC5\xBC/>");
    const size_t ending = temporary.find(".tmp-");
    ASSERT_NE(ending, std::string::npos) << temporary;
    EXPECT_EQ(temporary.size() - ending, size_t{17});
    EXPECT_EQ(name.compare(0, ending, temporary, 0, ending), 0) << temporary;
    EXPECT_EQ(ending, row.kept);
    std::filesystem::remove(file);
    EXPECT_TRUE(std::filesystem::is_empty(folders.documents()));
  }
}

TEST(FileUtilitiesTest, WriteTextFileWithoutAKnownDataFolderFails) {
  FrameFolders folders;
  g_szDataDir.clear();
  EXPECT_EQ(WriteTextFile(kBaseDataFolder, u"/korvandelData", u"conf.xml", u"x", 1), 0);
  EXPECT_FALSE(std::filesystem::exists(folders.program() / "korvandelData"));
}

// A writer killed while it writes leaves the previous file whole. The child's file size limit
// stops it with SIGXFSZ in the middle of its write.
TEST(FileUtilitiesTest, WriterKilledDuringAWriteLeavesThePreviousFileWhole) {
  FrameFolders folders;
  const std::filesystem::path file = folders.settings() / "Verify.xml";
  WriteBytes(file, "<Verify>previous</Verify>");
  const std::u16string large(4 * 1024 * 1024, u'x');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit = {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WriteTextFile(kBaseDataFolder, u"/korvandelData", u"Verify.xml", large, 1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadBytes(file), "<Verify>previous</Verify>");
}

TEST(FileUtilitiesTest, FileExistsJoins) {
  FrameFolders folders;
  WriteBytes(folders.program() / "Prentix.so", "x");
  WriteBytes(folders.root() / "abs" / "f.txt", "x");
  const std::u16string abs = Wide(folders.root() / "abs");
  struct Row {
    const char* name;
    std::u16string fileName;
    int base;
    std::u16string folder;
    int exists;
  };
  const Row rows[] = {
      {"program folder, empty folder text", u"Prentix.so", kBaseProgramFolder, u"", 1},
      {"folder ending in a separator", u"f.txt", kBaseAbsolute, abs + u"/", 1},
      {"folder ending in neither", u"f.txt", kBaseAbsolute, abs, 1},
      {"empty name: the folder itself", u"", kBaseAbsolute, abs, 1},
      {"base 1 is an absolute path", u"f.txt", kBaseDataFolder, abs, 1},
      {"missing", u"g.txt", kBaseAbsolute, abs, 0},
      {"missing in the program folder", u"f.txt", kBaseProgramFolder, u"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FileExists(row.fileName, row.base, row.folder), row.exists);
  }
}

TEST(FileUtilitiesTest, ReadWholeFileAndForceDeleteFile) {
  FrameFolders folders;
  WriteBytes(folders.program() / "data" / "text.dat", std::string("\x01\x00\x02", 3));
  WriteBytes(folders.program() / "empty", "");
  std::vector<uint8_t> bytes = {9};
  EXPECT_EQ(ReadWholeFile(u"text.dat", bytes, kBaseProgramFolder, u"/data"), 1);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 2}));
  bytes = {9};
  EXPECT_EQ(ReadWholeFile(u"empty", bytes, kBaseProgramFolder, u""), 0);
  EXPECT_EQ(bytes, std::vector<uint8_t>{9});
  EXPECT_EQ(ReadWholeFile(u"text.dat", bytes, kBaseAbsolute, Wide(folders.program() / "data")), 1);

  const std::filesystem::path readOnly = folders.root() / "ro.txt";
  WriteBytes(readOnly, "x");
  ::chmod(readOnly.c_str(), 0444);
  EXPECT_NE(ForceDeleteFile(Wide(readOnly)), 0);
  EXPECT_FALSE(std::filesystem::exists(readOnly));
  EXPECT_EQ(ForceDeleteFile(Wide(readOnly)), 0);
}

// Root removes the name it is given and changes no other user's file through it: a hard link or
// a link to the third user's write-protected file under the name is removed as a name, and the
// third user's file keeps its mode and its content. Other users are owners by number.
TEST(FileUtilitiesTest, ForceDeleteFileChangesNoOtherUsersFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kThirdUser = 4343;
  struct Row {
    const char* how;
    bool hardLink;  // else a symbolic link
  };
  for (const Row& row : {Row{"a hard link", true}, Row{"a symbolic link", false}}) {
    SCOPED_TRACE(row.how);
    FrameFolders folders;
    const std::filesystem::path third = folders.root() / "third.txt";
    WriteBytes(third, "theirs");
    ASSERT_EQ(::chown(third.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(::chmod(third.c_str(), 0444), 0);
    const std::filesystem::path named = folders.root() / "named.txt";
    if (row.hardLink) {
      std::filesystem::create_hard_link(third, named);
    } else {
      std::filesystem::create_symlink(third, named);
    }
    EXPECT_EQ(ForceDeleteFile(Wide(named)), 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(named)));
    struct stat info {};
    ASSERT_EQ(::stat(third.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(ReadBytes(third), "theirs");
  }
}

// Root removes a name only in a folder it alone can have written, reached with no link
// followed: a link the second user planted on the way to the third user's folder, or the second
// user's own folder, keeps every file there; root's own file in a shared sticky folder is
// removed as before.
TEST(FileUtilitiesTest, ForceDeleteFileRemovesNothingThroughAnotherUsersFolder) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kSecondUser = 4242;
  constexpr uid_t kThirdUser = 4343;
  FrameFolders folders;
  const std::filesystem::path second = folders.root() / "second";
  const std::filesystem::path third = folders.root() / "third";
  const std::filesystem::path shared = folders.root() / "shared";
  struct Made {
    std::filesystem::path folder;
    uid_t owner;
    mode_t mode;
  };
  for (const Made& made : {Made{second, kSecondUser, 0755}, Made{third, kThirdUser, 0755}, Made{shared, 0, 01777}}) {
    ASSERT_TRUE(std::filesystem::create_directory(made.folder));
    WriteBytes(made.folder / "file.txt", "kept");
    ASSERT_EQ(::chown((made.folder / "file.txt").c_str(), made.owner, made.owner), 0);
    ASSERT_EQ(::chown(made.folder.c_str(), made.owner, made.owner), 0);
    ASSERT_EQ(::chmod(made.folder.c_str(), made.mode), 0);
  }
  std::filesystem::create_directory_symlink(third, second / "link");
  struct Row {
    const char* how;
    std::filesystem::path named;
    int result;
  };
  const Row rows[] = {
      {"a link on the way to the third user's folder", second / "link" / "file.txt", 0},
      {"the second user's folder", second / "file.txt", 0},
      {"root's own file in a shared sticky folder", shared / "file.txt", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    EXPECT_EQ(ForceDeleteFile(Wide(row.named)), row.result);
    EXPECT_EQ(std::filesystem::exists(row.named), row.result == 0);
  }
  EXPECT_EQ(ReadBytes(third / "file.txt"), "kept");
}

// In a sticky folder others may write, root removes only a name of its own: the third user's
// write-protected file, a link the second user planted to it, a hard link to it and a folder of
// the third user's stay as they are; root's own file and root's own link there are removed.
TEST(FileUtilitiesTest, ForceDeleteFileInASharedFolderRemovesOnlyRootsOwnNames) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kSecondUser = 4242;
  constexpr uid_t kThirdUser = 4343;
  enum class Kind { kFile, kLink, kHardLink, kFolder };
  struct Row {
    const char* how;
    uid_t owner;  // of the name (a hard link's is its file's)
    Kind kind;    // a link, hard link or folder, else a regular file
    int result;
  };
  const Row rows[] = {
      {"the third user's write-protected file", kThirdUser, Kind::kFile, 0},
      {"the second user's link to the third user's file", kSecondUser, Kind::kLink, 0},
      {"a second name of the third user's file", kThirdUser, Kind::kHardLink, 0},
      {"the third user's folder", kThirdUser, Kind::kFolder, 0},
      {"root's own write-protected file", 0, Kind::kFile, 1},
      {"root's own link", 0, Kind::kLink, 1},
  };
  for (const mode_t mode : {mode_t{01777}, mode_t{01770}}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.how) + (mode == 01777 ? ", folder 1777" : ", folder 1770"));
      FrameFolders folders;
      const std::filesystem::path shared = folders.root() / "shared";
      ASSERT_TRUE(std::filesystem::create_directory(shared));
      ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
      const std::filesystem::path theirs = shared / "theirs.txt";
      WriteBytes(theirs, "theirs");
      ASSERT_EQ(::chown(theirs.c_str(), kThirdUser, kThirdUser), 0);
      ASSERT_EQ(::chmod(theirs.c_str(), 0444), 0);
      std::filesystem::path named = theirs;
      if (row.kind == Kind::kLink) {
        named = shared / "link.txt";
        std::filesystem::create_symlink(theirs, named);
        ASSERT_EQ(::lchown(named.c_str(), row.owner, row.owner), 0);
      } else if (row.kind == Kind::kHardLink) {
        named = shared / "second-name.txt";
        std::filesystem::create_hard_link(theirs, named);
      } else if (row.kind == Kind::kFolder) {
        named = shared / "folder";
        ASSERT_TRUE(std::filesystem::create_directory(named));
        ASSERT_EQ(::chown(named.c_str(), row.owner, row.owner), 0);
      } else if (row.owner == 0) {
        named = shared / "own.txt";
        WriteBytes(named, "own");
        ASSERT_EQ(::chmod(named.c_str(), 0444), 0);
      }
      EXPECT_EQ(ForceDeleteFile(Wide(named)), row.result);
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(named)), row.result == 0);
      struct stat info {};
      ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kThirdUser);
      EXPECT_EQ(info.st_mode & 07777, 0444u);
      EXPECT_EQ(info.st_nlink, row.kind == Kind::kHardLink ? 2u : 1u);
      EXPECT_EQ(ReadBytes(theirs), "theirs");
    }
  }
}

TEST(FileUtilitiesTest, CreateDirectoryPathOnAbsolutePaths) {
  FrameFolders folders;
  const std::filesystem::path deep = folders.root() / "a" / "b" / "c";
  EXPECT_EQ(CreateDirectoryPath(kBaseAbsolute, Wide(deep)), 1);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_EQ(CreateDirectoryPath(kBaseDataFolder, u"/korvandelData"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(folders.settings()));
  // A file where a leading folder should be stops the walk.
  WriteBytes(folders.root() / "file", "x");
  EXPECT_EQ(CreateDirectoryPath(kBaseAbsolute, Wide(folders.root() / "file" / "sub" / "x")), -1);

  // The narrow form creates only what stands before a separator.
  const std::string twoLevels = (folders.root() / "n1" / "n2").string();
  EXPECT_EQ(CreateDirectoryPath(twoLevels), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folders.root() / "n1"));
  EXPECT_FALSE(std::filesystem::exists(folders.root() / "n1" / "n2"));
  EXPECT_EQ(CreateDirectoryPath(twoLevels + "/"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folders.root() / "n1" / "n2"));
}

}  // namespace
