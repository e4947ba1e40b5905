// What tells one state of a file from another without reading it: the file itself (device and
// inode), its length, its modification and change times with nanoseconds, and its access rights
// and owners. Any write, rename over it, chmod or chown gives the file another change time, which
// no program can set; so a file read once may be taken again from memory while its identity is
// unchanged, provided it was read after it had settled (see SettledAt).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <optional>

namespace kz4::settings {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;

  // Nothing when the path names nothing that can be looked at.
  static std::optional<FileIdentity> Of(const std::filesystem::path& path);
  static FileIdentity Of(const struct stat& status);
  // What stands under `name` in the folder open as `folderFd`, a link's own identity.
  static std::optional<FileIdentity> At(int folderFd, const char* name);

  bool IsRegularFile() const { return S_ISREG(mode); }

  // True when the file had been left unchanged for a while at `readStart` (the clock read before
  // the file was opened). The kernel stamps a change with a coarse clock, and some file systems
  // keep whole seconds only: a file changed just before it was read could be changed again, to
  // the same length, within the same stamp. A file that had settled cannot: any later change
  // stamps it with a later time. A reading of an unsettled file is never taken again.
  bool SettledAt(const timespec& readStart) const;

  // The clock SettledAt compares with.
  static timespec Now();

  // Tests only: Now() runs that many seconds ahead, so that files just written count as settled
  // and the taking again of unchanged files can be seen. 0 stops it.
  static void SetClockAheadForTests(time_t seconds);

  bool operator==(const FileIdentity& other) const;
};

}  // namespace kz4::settings
