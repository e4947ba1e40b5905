#include "StoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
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

std::unique_ptr<StoreLock> StoreLock::Acquire(const std::filesystem::path& folder) {
  const std::filesystem::path lockFile = folder / ".lock";
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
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
  char state = kReleased;
  const bool unfinished = ::pread(fd, &state, 1, 0) == 1 && state == kAtWork;
  WriteState(fd, kAtWork);
  return std::unique_ptr<StoreLock>(new StoreLock(fd, unfinished));
}

StoreLock::~StoreLock() {
  WriteState(m_fd, kReleased);
  // Closing the descriptor releases the lock.
  ::close(m_fd);
}

}  // namespace kz4::certstore
