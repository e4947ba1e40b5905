/*
 * Takes the lock in a fixed order: open the file, check what was opened, wait for flock, read the
 * last holder's byte, then write its own. The byte is touched only while the lock is held.
 */
#include "StoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kz4::certstore {

namespace {

constexpr char kAtWork = '1';
constexpr char kReleased = '0';

void WriteState(int fd, char state) {
  // Only a process that dies reads back '1'; the byte need not reach the disk.
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, &state, 1, 0);
}

}  // namespace

std::unique_ptr<StoreLock> StoreLock::Acquire(int folderFd) {
  const int fd =
      ::openat(folderFd, ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      status.st_nlink != 1) {
    ::close(fd);
    return nullptr;
  }
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return nullptr;
  }
  // A new lock file is empty, so pread gives 0 and the state stays '0'. Reading has to come before
  // WriteState, or each holder would find its own '1'.
  char state = kReleased;
  const bool unfinished = ::pread(fd, &state, 1, 0) == 1 && state == kAtWork;
  WriteState(fd, kAtWork);
  return std::unique_ptr<StoreLock>(new StoreLock(fd, unfinished));
}

StoreLock::~StoreLock() {
  // Written before the lock goes, or the next holder could still read '1' after a normal end.
  WriteState(m_fd, kReleased);
  // Closing the descriptor releases the lock.
  ::close(m_fd);
}

}  // namespace kz4::certstore
