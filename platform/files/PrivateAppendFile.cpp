#include "PrivateAppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kz4::files {

int OpenPrivateAppend(const char* path) {
  // O_NONBLOCK: opening a pipe without a reader fails at once instead of waiting for one.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) {
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kz4::files
