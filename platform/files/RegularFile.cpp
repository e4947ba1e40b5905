#include "RegularFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

RegularFile::RegularFile(const char* path) {
  if (path == nullptr || *path == '\0') {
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
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size < 0 ||
      IsPseudoFileSystem(fd) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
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
    const ssize_t got = ::read(m_fd, buffer, size);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

}  // namespace kz4::files
