#include "PrivateAppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kz4::files {

namespace {

// A name another user planted (their file, or a second link to someone's file) is not ours to
// append to, even where the folder or the file's mode would let us write it.
bool IsOwnSingleLinkFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

}  // namespace

int OpenPrivateAppend(const char* path) { return OpenPrivateAppendAt(AT_FDCWD, path); }

int OpenPrivateAppendAt(int folderFd, const char* name) {
  // O_NONBLOCK: opening a pipe without a reader fails at once instead of waiting for one.
  const int fd =
      ::openat(folderFd, name,
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               S_IRUSR | S_IWUSR);
  if (fd < 0) {
    return -1;
  }
  struct stat status {};
  // An existing file keeps the mode it had when opened: it is made owner-only here, through the
  // descriptor, so that no name swapped in meanwhile is changed instead.
  if (::fstat(fd, &status) != 0 || !IsOwnSingleLinkFile(status) || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0 ||
      ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int CreatePrivateFile(const char* path) {
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                S_IRUSR | S_IWUSR);
}

}  // namespace kz4::files
