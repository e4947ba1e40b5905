#include "RegularFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "HandedFile.h"

namespace kz4::files {
namespace {

// File systems whose files the kernel makes up on reading.
bool IsPseudoFileSystem(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) {
    return true;  // what cannot be told apart is not read
  }
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether the open file is one to read: a regular file on a real file system.
bool IsReadableRegular(int fd) {
  struct stat opened {};
  return ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size >= 0 &&
         !IsPseudoFileSystem(fd);
}

}  // namespace

int OpenRegularBeneath(int folderFd, const char* relative) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_NO_SYMLINKS | (folderFd == AT_FDCWD ? 0 : RESOLVE_BENEATH);
  const long opened = ::syscall(SYS_openat2, folderFd, relative, &how, sizeof how);
  if (opened < 0) {
    return -1;
  }
  const int fd = static_cast<int>(opened);
  if (!IsReadableRegular(fd) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RegularFile::RegularFile(const char* path) {
  if (path == nullptr || *path == '\0') {
    return;
  }
  if (int handed = -1; HandedFile::Find(path, handed)) {
    if (handed >= 0) {
      Adopt(handed);
    }
    return;
  }
  // Only a regular file is opened at all: opening a device can have effects of its own.
  struct stat named {};
  if (::stat(path, &named) != 0 || !S_ISREG(named.st_mode)) {
    return;
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return;
  }
  // The name may have been pointed elsewhere between the two looks: judge what was opened.
  if (::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    ::close(fd);
    return;
  }
  Adopt(fd);
}

void RegularFile::Adopt(int fd) {
  struct stat opened {};
  if (!IsReadableRegular(fd) || ::fstat(fd, &opened) != 0) {
    ::close(fd);
    return;
  }
  m_fd = fd;
  m_length = static_cast<uint64_t>(opened.st_size);
}

RegularFile::~RegularFile() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

ssize_t RegularFile::Read(void* buffer, size_t size) {
  if (m_fd < 0) {
    return -1;
  }
  for (;;) {
    const ssize_t got = ::pread(m_fd, buffer, size, static_cast<off_t>(m_position));
    if (got > 0) {
      m_position += static_cast<uint64_t>(got);
    }
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

}  // namespace kz4::files
