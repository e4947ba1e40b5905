// Folders and files of other users for the tests of a host that runs as root: the other users
// are owners by number, which need no account.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace activextest {

// A user who plants names where root works, and one whose files are at stake.
inline constexpr uid_t kSecondUser = 4242;
inline constexpr uid_t kThirdUser = 4343;

// The permission bits of what stands under the name (a link's own); 0 when nothing does.
inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The folder made (with those above it), then given to `owner` with `mode`.
inline void MakeFolder(const std::filesystem::path& path, mode_t mode, uid_t owner) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

}  // namespace activextest
