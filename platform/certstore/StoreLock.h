// An exclusive lock on a store folder: flock on its ".lock" file, opened from the folder's
// descriptor without following a link and taken only when it is the user's own regular file with
// a single link (no byte goes into a file another user planted), held for the life of the
// object. It excludes other processes and, since every lock opens the file anew, other threads.
// The lock file's first byte is '1' while a holder is at work and '0' once it let go normally, so
// the next holder learns when the one before it was killed half-way through a change.
#pragma once

#include <memory>

namespace kz4::certstore {

class StoreLock {
 public:
  // Blocks until the lock is held on the folder open as `folderFd`; null when the lock file
  // cannot be opened, is refused or cannot be locked.
  static std::unique_ptr<StoreLock> Acquire(int folderFd);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // True when the previous holder ended without releasing the lock (it was killed or crashed),
  // so the folder may hold what it left half-written.
  bool PreviousHolderUnfinished() const { return m_previousUnfinished; }

 private:
  StoreLock(int fd, bool previousUnfinished) : m_fd(fd), m_previousUnfinished(previousUnfinished) {}
  int m_fd;
  bool m_previousUnfinished;
};

}  // namespace kz4::certstore
