#include "ChangedFileCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kz4::settings {

namespace {

// Reads the open file (closing it) when it is a regular file of at most maxBytes and, where
// `ownOnly`, the effective user's own with a single link.
std::optional<FileReading> ReadOpened(int fd, size_t maxBytes, const timespec& readStart, bool ownOnly) {
  if (fd < 0) {
    return std::nullopt;
  }
  FileReading reading;
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<uint64_t>(status.st_size) <= maxBytes &&
            (!ownOnly || (status.st_uid == ::geteuid() && status.st_nlink == 1));
  if (ok) {
    reading.identity = FileIdentity::Of(status);
    // One byte more than the length, so that a file grown since fstat is seen at once.
    reading.bytes.resize(static_cast<size_t>(status.st_size) + 1);
    size_t done = 0;
    while (ok && done < reading.bytes.size()) {
      const ssize_t n = ::read(fd, reading.bytes.data() + done, reading.bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      ok = n >= 0;
      if (n <= 0) {
        break;
      }
      done += static_cast<size_t>(n);
    }
    // A file that changed length while it was read is read again next time.
    reading.reusable =
        ok && done == static_cast<size_t>(status.st_size) && reading.identity.SettledAt(readStart);
    reading.bytes.resize(done);
    ok = ok && done <= maxBytes;
  }
  ::close(fd);
  if (!ok) {
    return std::nullopt;
  }
  return reading;
}

// A file beneath the folder, its name followed by no link.
std::optional<FileReading> ReadAt(int folderFd, const char* name, size_t maxBytes, bool ownOnly) {
  const timespec readStart = FileIdentity::Now();
  return ReadOpened(::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY), maxBytes,
                    readStart, ownOnly);
}

}  // namespace

std::optional<FileReading> FileReading::Of(const std::filesystem::path& path, size_t maxBytes) {
  // The clock is read before the file is opened: a change after it stamps a later time.
  const timespec readStart = FileIdentity::Now();
  return ReadOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), maxBytes, readStart, false);
}

std::optional<FileReading> FileReading::Opened(int fd, size_t maxBytes, const timespec& readStart) {
  return ReadOpened(fd, maxBytes, readStart, false);
}

std::optional<FileReading> FileReading::OwnAt(int folderFd, const char* name, size_t maxBytes) {
  return ReadAt(folderFd, name, maxBytes, true);
}

std::optional<FileReading> FileReading::At(int folderFd, const char* name, size_t maxBytes) {
  return ReadAt(folderFd, name, maxBytes, false);
}

}  // namespace kz4::settings
