#include "ListedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "TrustedPath.h"

namespace kz4::installtest {
namespace {

// A trailing '/' would make the kernel follow a link at the last name.
std::string WithoutClosingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// A regular file opened once without following a link or waiting on a pipe; -1 otherwise.
int OpenRegularSource(const std::string& path, struct stat& status) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CopyBytes(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(got))) {
      return false;
    }
  }
}

// A new name beside `name` that no other copy of this process uses at the same time.
std::string TemporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
}

}  // namespace

ListedFolder::ListedFolder(const std::string& path) {
  const std::string folder = WithoutClosingSlash(path);
  if (::geteuid() != 0) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    m_missing = m_fd < 0 && errno == ENOENT;
    return;
  }
  // Root works in no folder another user could have written or linked on the way: a link in a
  // folder of theirs could lead it into a third user's folder.
  kz4::files::TrustedPath opened = kz4::files::OpenTrustedPath(folder, 0);
  struct stat status {};
  if (opened.IsOpen() && (::fstat(opened.Fd(), &status) != 0 || !S_ISDIR(status.st_mode))) {
    return;
  }
  m_fd = opened.Release();
  m_missing = m_fd < 0 && ::lstat(folder.c_str(), &status) != 0 && errno == ENOENT;
}

ListedFolder::~ListedFolder() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

void ListedFolder::Remove(const std::string& name) const { ::unlinkat(m_fd, name.c_str(), 0); }

bool ListedFolder::CopyIn(const std::string& source, const std::string& name) const {
  struct stat status {};
  const int from = OpenRegularSource(source, status);
  if (from < 0) {
    return false;
  }
  const std::string temporary = TemporaryName(name);
  const int to = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool copied = to >= 0 && CopyBytes(from, to) && ::fchmod(to, status.st_mode & 0777) == 0;
  ::close(from);
  if (to >= 0) {
    copied = ::close(to) == 0 && copied;
    // The rename replaces whatever stands under the name, a link too, and writes nothing it
    // points to.
    copied = copied && ::renameat(m_fd, temporary.c_str(), m_fd, name.c_str()) == 0;
    if (!copied) {
      ::unlinkat(m_fd, temporary.c_str(), 0);
    }
  }
  return copied;
}

}  // namespace kz4::installtest
