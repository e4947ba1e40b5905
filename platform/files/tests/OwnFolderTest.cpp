// Folders kept by a program that may run as root where others may also write, opened by
// descriptor and judged before anything is changed or written in them; and files handed by
// name to a library as the very descriptor that was checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "HandedFile.h"
#include "LinkOnTheWay.h"
#include "LinkSwapper.h"
#include "OwnFolder.h"
#include "PrivateAppendFile.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kz4::files::FolderTrust;

// Owners that need no account: only root can hand a folder to them.
constexpr uid_t kSecondUser = 4242;
constexpr uid_t kThirdUser = 4343;

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

uid_t OwnerOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

void MakeFolder(const fs::path& path, mode_t mode, uid_t owner) {
  ASSERT_TRUE(fs::create_directory(path));
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Each row plants something under the name "kept" (or nothing) beside a third user's folder and
// file; the folder is opened only where it is the user's own and nobody else may write it (or,
// where shared folders are taken, a sticky one of root's or the user's), its mode set through
// the descriptor; whatever else stands there, and whatever a link points to, keeps its owner
// and mode, and nothing is made through a link.
TEST(OwnFolderTest, OnlyTheUsersOwnFolderIsOpenedAndSet) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  const uid_t self = ::geteuid();
  struct Row {
    const char* how;
    std::function<void(const fs::path& kept, const fs::path& third)> plant;
    bool sharedAllowed;
    FolderTrust trust;
    mode_t modeAfter;  // of "kept" itself (not followed); 0: none there
  };
  const Row rows[] = {
      {"nothing: made owner-only", [](const fs::path&, const fs::path&) {}, false,
       FolderTrust::kOwn, 0700},
      {"the user's own, left readable by an earlier version",
       [&](const fs::path& kept, const fs::path&) { MakeFolder(kept, 0755, self); }, false,
       FolderTrust::kOwn, 0700},
      {"the user's own, its group may write",
       [&](const fs::path& kept, const fs::path&) { MakeFolder(kept, 0770, self); }, false,
       FolderTrust::kOpenToOthers, 0770},
      {"the user's own, anyone may write",
       [&](const fs::path& kept, const fs::path&) { MakeFolder(kept, 0777, self); }, false,
       FolderTrust::kOpenToOthers, 0777},
      {"the user's own shared sticky folder, shared folders taken",
       [&](const fs::path& kept, const fs::path&) { MakeFolder(kept, 01777, self); }, true,
       FolderTrust::kShared, 01777},
      {"the user's own shared sticky folder, shared folders not taken",
       [&](const fs::path& kept, const fs::path&) { MakeFolder(kept, 01777, self); }, false,
       FolderTrust::kOpenToOthers, 01777},
      {"a second user's shared sticky folder",
       [](const fs::path& kept, const fs::path&) { MakeFolder(kept, 01777, kSecondUser); }, true,
       FolderTrust::kOtherOwner, 01777},
      {"a second user's folder",
       [](const fs::path& kept, const fs::path&) { MakeFolder(kept, 0755, kSecondUser); }, false,
       FolderTrust::kOtherOwner, 0755},
      {"a second user's private folder",
       [](const fs::path& kept, const fs::path&) { MakeFolder(kept, 0700, kSecondUser); }, true,
       FolderTrust::kOtherOwner, 0700},
      {"a link to the third user's folder",
       [](const fs::path& kept, const fs::path& third) {
         fs::create_directory_symlink(third / "folder", kept);
       },
       true, FolderTrust::kLink, 0777},
      {"a link to the third user's file",
       [](const fs::path& kept, const fs::path& third) {
         fs::create_symlink(third / "file", kept);
       },
       false, FolderTrust::kLink, 0777},
      {"a link to nowhere, where the third user's folder would be made",
       [](const fs::path& kept, const fs::path& third) {
         fs::create_directory_symlink(third / "new", kept);
       },
       false, FolderTrust::kLink, 0777},
      {"a file",
       [](const fs::path& kept, const fs::path&) {
         const int fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         ASSERT_GE(fd, 0);
         ::close(fd);
       },
       false, FolderTrust::kNotAFolder, 0600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::TempDir dir;
    const fs::path third = dir.path() / "third";
    MakeFolder(third, 0755, kThirdUser);
    MakeFolder(third / "folder", 0755, kThirdUser);
    const fs::path file = dir.WriteFile("third/file", "theirs");
    ASSERT_EQ(::chown(file.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const fs::path kept = dir.path() / "kept";
    ASSERT_NO_FATAL_FAILURE(row.plant(kept, third));

    const kz4::files::OpenedFolder opened =
        kz4::files::OpenOwnFolder(kept, 0700, row.sharedAllowed);
    EXPECT_EQ(opened.Trust(), row.trust);
    const bool taken = row.trust == FolderTrust::kOwn || row.trust == FolderTrust::kShared;
    EXPECT_EQ(opened.IsOpen(), taken);
    EXPECT_EQ(std::string(kz4::files::FolderRefusalText(row.trust)).empty(), taken);
    EXPECT_EQ(ModeOf(kept), row.modeAfter);
    if (opened.IsOpen()) {
      // The descriptor is the folder under the name, which a file opened from it lands in.
      const int fd = kz4::files::OpenPrivateAppendAt(opened.Fd(), "entry");
      EXPECT_GE(fd, 0);
      ::close(fd);
      EXPECT_TRUE(fs::is_regular_file(kept / "entry"));
      EXPECT_EQ(::fcntl(opened.Fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    EXPECT_EQ(ModeOf(third / "folder"), 0755u);
    EXPECT_EQ(OwnerOf(third / "folder"), kThirdUser);
    EXPECT_TRUE(fs::is_empty(third / "folder"));
    EXPECT_EQ(ModeOf(file), 0644u);
    EXPECT_EQ(kz4test::ReadFileBytes(file), "theirs");
    EXPECT_FALSE(fs::exists(third / "new"));
  }
}

// The folder's parents are made where missing; a final '/' and dot segments are read off the
// path before the folder is opened, so the folder named is the one opened.
TEST(OwnFolderTest, ParentsAreMadeAndTheNamedFolderIsOpened) {
  const kz4test::TempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "kept";
  struct Row {
    fs::path named;
    fs::path opened;
  };
  const Row rows[] = {
      {deep, deep},
      {dir.path() / "a" / "b" / "slash" / "", dir.path() / "a" / "b" / "slash"},
      {dir.path() / "a" / "nothere" / ".." / "b" / "." / "dots", dir.path() / "a" / "b" / "dots"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.named.string());
    const kz4::files::OpenedFolder opened = kz4::files::OpenOwnFolder(row.named, 0700);
    ASSERT_TRUE(opened.IsOpen());
    EXPECT_EQ(ModeOf(row.opened), 0700u);
    struct stat byDescriptor {};
    struct stat byName {};
    ASSERT_EQ(::fstat(opened.Fd(), &byDescriptor), 0);
    ASSERT_EQ(::stat(row.opened.c_str(), &byName), 0);
    EXPECT_EQ(byDescriptor.st_ino, byName.st_ino);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "nothere"));
}

// Root reaches a folder's parents only through its own folders with no link followed (its paths
// may come from another user's environment): a link the hostile user planted in a folder of
// theirs, to the third user's folder or to a missing name there, or the hostile user's folder
// itself on the way, is refused and nothing is made where it leads; root's own parents, missing
// or in a shared sticky folder, are made as before.
TEST(OwnFolderTest, RootMakesNothingThroughAnotherUsersFolderOnTheWay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  const kz4test::TempDir dir;
  const kz4test::LinkOnTheWay plant(dir.path());
  ASSERT_TRUE(plant.Made());
  const fs::path shared = dir.path() / "shared";
  MakeFolder(shared, 01777, 0);
  struct Row {
    const char* how;
    fs::path named;
    bool open;
  };
  const Row rows[] = {
      {"a link on the way to the third user's folder", plant.Linked() / "kept", false},
      {"a link on the way to a missing name", plant.Dangling() / "deeper" / "kept", false},
      {"the second user's folder on the way", plant.Second() / "made" / "kept", false},
      {"root's own missing parents", dir.path() / "own" / "deeper" / "kept", true},
      {"root's parents in a shared sticky folder", shared / "own" / "kept", true},
      {"a relative path through the link, from root's own folder", fs::path("second") / "link" / "kept", false},
  };
  // Relative names are taken from the test's folder, and the working folder given back after.
  struct WorkingFolder {
    explicit WorkingFolder(const fs::path& folder) : before(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before); }
    const fs::path before;
  } const inFolder(dir.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4::files::OpenedFolder opened = kz4::files::OpenOwnFolder(row.named, 0700);
    EXPECT_EQ(opened.IsOpen(), row.open);
    EXPECT_EQ(fs::is_directory(fs::symlink_status(row.named)), row.open);
    EXPECT_TRUE(plant.ThirdUntouched()) << "nothing made in the third user's folder";
    EXPECT_FALSE(fs::exists(plant.Second() / "made"));
  }
}

// A user's own folders are reached through a home that a link of root's leads to (/home a link
// to /usr/home), as before: only root walks its paths from "/" without links.
TEST(OwnFolderTest, AUsersFolderIsReachedThroughALinkedHome) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a user's process needs root to start";
  }
  const kz4test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_TRUE(fs::create_directories(dir.path() / "usr" / "home"));
  MakeFolder(dir.path() / "usr" / "home" / "user", 0700, kSecondUser);
  fs::create_directory_symlink(dir.path() / "usr" / "home", dir.path() / "home");
  const fs::path stores = dir.path() / "home" / "user" / ".local" / "share" / "stores";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool opened = ::setgid(kSecondUser) == 0 && ::setuid(kSecondUser) == 0 &&
                        kz4::files::OpenOwnFolder(stores, 0700).IsOpen();
    ::_exit(opened ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OwnerOf(dir.path() / "usr" / "home" / "user" / ".local" / "share" / "stores"), kSecondUser);
}

// The second user keeps swapping a link to the third user's folder in for root's folder on the
// way, or for the folder itself, while root opens the folder and makes a file in it: whichever
// moment the link lands, nothing is made in the third user's folder; once the names stand still,
// root's folder opens.
TEST(OwnFolderTest, RootMakesNothingThroughALinkSwappedInOnTheWay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  constexpr int kTries = 500;
  const kz4test::TempDir dir;
  const fs::path third = dir.path() / "third";
  MakeFolder(third, 0777, kThirdUser);
  const fs::path kept = dir.path() / "a" / "kept";
  ASSERT_TRUE(fs::create_directories(kept));
  for (const fs::path& swapped : {dir.path() / "a", kept}) {
    SCOPED_TRACE(swapped.lexically_relative(dir.path()).string());
    {
      const kz4test::LinkSwapper swapper(swapped, third);
      EXPECT_TRUE(swapper.Started());
      for (int attempt = 0; attempt < kTries; ++attempt) {
        const kz4::files::OpenedFolder folder = kz4::files::OpenOwnFolder(kept, 0700);
        const int fd = folder.IsOpen() ? ::openat(folder.Fd(), "made", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                                       : -1;
        if (fd >= 0) {
          ::close(fd);
        }
      }
    }
    EXPECT_TRUE(kz4::files::OpenOwnFolder(kept, 0700).IsOpen()) << "root's folder opens once the names stand still";
    EXPECT_TRUE(fs::is_empty(third)) << "nothing made in the third user's folder";
  }
}

// A file handed over under its name is the one a library asking for the name gets, also after
// the name was given to another file; other names get nothing, and once the hand-over ends the
// name gets nothing either.
TEST(HandedFileTest, TheHandedDescriptorIsWhatTheNameGives) {
  const kz4test::TempDir dir;
  const fs::path checked = dir.WriteFile("checked.log", "");
  const std::string name = checked.string();
  int taken = -1;
  {
    const kz4::files::HandedFile handed(name, ::open(checked.c_str(), O_WRONLY | O_CLOEXEC));
    // Someone replaces the name by another file: the library still writes the checked one.
    fs::rename(checked, dir.path() / "moved.log");
    dir.WriteFile("checked.log", "other");
    taken = kz4::files::HandedFile::Take(name.c_str());
    ASSERT_GE(taken, 0);
    EXPECT_EQ(::fcntl(taken, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(kz4::files::HandedFile::Take((name + "x").c_str()), -1);
    EXPECT_EQ(kz4::files::HandedFile::Take(nullptr), -1);
  }
  EXPECT_EQ(::write(taken, "line\n", 5), 5);
  ::close(taken);
  EXPECT_EQ(kz4test::ReadFileBytes(dir.path() / "moved.log"), "line\n");
  EXPECT_EQ(kz4test::ReadFileBytes(dir.path() / "checked.log"), "other");
  EXPECT_EQ(kz4::files::HandedFile::Take(name.c_str()), -1);
}

}  // namespace
