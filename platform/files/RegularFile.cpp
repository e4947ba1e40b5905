#include "RegularFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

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

// Where openat2 cannot be used: the name walked one part at a time from the folder's descriptor,
// each folder on the way opened as O_PATH with O_NOFOLLOW (a link there fails as ENOTDIR and is
// told apart), the end opened with O_NOFOLLOW; ".." and, beneath a folder, an absolute name are
// refused (EXDEV), as RESOLVE_BENEATH refuses them.
int OpenByParts(int folderFd, std::string_view relative, int flags) {
  if (relative.empty()) {
    errno = ENOENT;
    return -1;
  }
  const bool absolute = relative.front() == '/';
  if (absolute && folderFd != AT_FDCWD) {
    errno = EXDEV;
    return -1;
  }
  std::vector<std::string> parts;
  for (size_t at = 0; at <= relative.size();) {
    const size_t end = std::min(relative.find('/', at), relative.size());
    const std::string_view part = relative.substr(at, end - at);
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  int folder = absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                        : ::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    return -1;
  }
  if (parts.empty()) {
    parts.emplace_back(".");  // the folder itself, which is no regular file
  }
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    const int next = ::openat(folder, parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      struct stat entry {};
      const int error = errno;
      errno = error == ENOTDIR && ::fstatat(folder, parts[k].c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(entry.st_mode)
                  ? ELOOP
                  : error;
      const int kept = errno;
      ::close(folder);
      errno = kept;
      return -1;
    }
    ::close(folder);
    folder = next;
  }
  // A final '/' asks for a folder, as the kernel reads it: a file named so is refused (ENOTDIR).
  const int asFolder = relative.back() == '/' ? O_DIRECTORY : 0;
  const int fd = ::openat(folder, parts.back().c_str(), flags | asFolder | O_NOFOLLOW);
  const int kept = errno;
  ::close(folder);
  errno = kept;
  return fd;
}

// Opens the name as OpenRegularBeneath promises: through openat2, or by parts where the kernel
// has no openat2 or a seccomp profile forbids it. -1 with errno set.
int OpenBeneath(int folderFd, const char* relative) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_NO_SYMLINKS | (folderFd == AT_FDCWD ? 0 : RESOLVE_BENEATH);
  const long opened = ::syscall(SYS_openat2, folderFd, relative, &how, sizeof how);
  if (opened >= 0) {
    return static_cast<int>(opened);
  }
  if (errno != ENOSYS && errno != EPERM) {
    return -1;
  }
  return OpenByParts(folderFd, relative, static_cast<int>(how.flags));
}

BeneathRefusal RefusalOf(int error) {
  switch (error) {
    case ENOENT:
      return BeneathRefusal::kMissing;
    case ELOOP:
      return BeneathRefusal::kLink;
    case EXDEV:
      return BeneathRefusal::kOutside;
    case ENOTDIR:
      return BeneathRefusal::kNotAFolder;
    case EACCES:
    case EPERM:
      return BeneathRefusal::kDenied;
    default:
      return BeneathRefusal::kFailed;
  }
}

}  // namespace

int OpenRegularBeneath(int folderFd, const char* relative, BeneathRefusal* why) {
  BeneathRefusal refusal = BeneathRefusal::kNone;
  int fd = OpenBeneath(folderFd, relative);
  if (fd < 0) {
    refusal = RefusalOf(errno);
  } else if (!IsReadableRegular(fd) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    ::close(fd);
    fd = -1;
    refusal = BeneathRefusal::kNotRegular;
  }
  if (why != nullptr) {
    *why = refusal;
  }
  return fd;
}

const char* BeneathRefusalText(BeneathRefusal why) {
  switch (why) {
    case BeneathRefusal::kNone:
      return "";
    case BeneathRefusal::kMissing:
      return "does not exist";
    case BeneathRefusal::kLink:
      return "is a symbolic link, or a folder on its way is one";
    case BeneathRefusal::kOutside:
      return "lies outside its folder";
    case BeneathRefusal::kNotAFolder:
      return "has a name on its way that is no folder";
    case BeneathRefusal::kNotRegular:
      return "is not a regular file";
    case BeneathRefusal::kDenied:
      return "may not be read";
    case BeneathRefusal::kFailed:
      break;
  }
  return "could not be opened";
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

RegularFile::RegularFile(int folderFd, const char* relative) {
  if (const int fd = OpenRegularBeneath(folderFd, relative); fd >= 0) {
    Adopt(fd);
  }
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
