/*
 * Turns stat results into comparable snapshots of a file and tells, against a time taken with
 * Now() before the file was opened, whether a snapshot is old enough for the bytes read to be
 * reused.
 */
#include "FileIdentity.h"

#include <fcntl.h>

#include <atomic>

namespace kz4::settings {
namespace {

// Longer than any file system's stamp granularity (FAT keeps two seconds) and the kernel's coarse
// clock tick.
constexpr time_t kSettleSeconds = 3;

// Moves Now() but not the stamps files get, so a file just written looks old.
std::atomic<time_t> g_clockAhead{0};

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::Of(const std::filesystem::path& path) {
  struct stat status {};
  // Links are followed here, so the identity is the target's, and a link pointed at another file
  // shows as a different inode.
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return Of(status);
}

std::optional<FileIdentity> FileIdentity::At(int folderFd, const char* name) {
  struct stat status {};
  if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return Of(status);
}

FileIdentity FileIdentity::Of(const struct stat& status) {
  FileIdentity identity;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified = status.st_mtim;
  identity.changed = status.st_ctim;
  identity.mode = status.st_mode;
  identity.owner = status.st_uid;
  identity.group = status.st_gid;
  return identity;
}

bool FileIdentity::SettledAt(const timespec& readStart) const {
  // Whole seconds are compared, strictly: for a file changed at second 100, a reading begun at 103
  // is unsettled and one begun at 104 is settled. A stamp ahead of the clock counts as unsettled.
  return changed.tv_sec + kSettleSeconds < readStart.tv_sec &&
         modified.tv_sec + kSettleSeconds < readStart.tv_sec;
}

timespec FileIdentity::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += g_clockAhead.load();
  return now;
}

void FileIdentity::SetClockAheadForTests(time_t seconds) { g_clockAhead = seconds; }

bool FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed) &&
         mode == other.mode && owner == other.owner && group == other.group;
}

}  // namespace kz4::settings
