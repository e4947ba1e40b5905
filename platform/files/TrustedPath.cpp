#include "TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kz4::files {
namespace {

bool WritableByOthers(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool OwnedByRootOr(const struct stat& status, uid_t owner) { return status.st_uid == 0 || status.st_uid == owner; }

// A folder others may write is passed only when it is sticky: they cannot replace what root or
// the owner keeps in it.
bool MayPassThrough(const struct stat& status) {
  return S_ISDIR(status.st_mode) && (!WritableByOthers(status) || (status.st_mode & S_ISVTX) != 0);
}

// One step of the walk: the entry open as O_PATH with no link followed, its status beside it.
class Step {
 public:
  Step() = default;
  ~Step() { Close(); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  // Opens `name` in the folder of `parent` (or "/" when parent is null). False with errno set.
  bool Open(const Step* parent, const char* name) {
    Close();
    m_fd = ::openat(parent != nullptr ? parent->m_fd : AT_FDCWD, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return m_fd >= 0 && ::fstat(m_fd, &m_status) == 0;
  }
  void Swap(Step& other) {
    std::swap(m_fd, other.m_fd);
    std::swap(m_status, other.m_status);
  }
  int Fd() const { return m_fd; }
  const struct stat& Status() const { return m_status; }

 private:
  void Close() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    m_fd = -1;
  }
  int m_fd = -1;
  struct stat m_status {};
};

// The judged end opened for reading: a folder through its own O_PATH descriptor, a regular file
// by its name in the judged folder, taken only when it is the very file judged.
int OpenEnd(const Step& parent, const Step& end, const char* name) {
  if (S_ISDIR(end.Status().st_mode)) {
    return ::openat(end.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  const int fd = ::openat(parent.Fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status {};
  if (fd >= 0 && (::fstat(fd, &status) != 0 || status.st_dev != end.Status().st_dev ||
                  status.st_ino != end.Status().st_ino)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TrustedPath::~TrustedPath() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

TrustedPath::TrustedPath(TrustedPath&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_trust(other.m_trust) {}

TrustedPath& TrustedPath::operator=(TrustedPath&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    m_fd = std::exchange(other.m_fd, -1);
    m_trust = other.m_trust;
  }
  return *this;
}

TrustedPath OpenTrustedPath(const std::filesystem::path& path, uid_t owner) {
  Step parent;
  Step current;
  if (!path.is_absolute() || !current.Open(nullptr, "/") || !S_ISDIR(current.Status().st_mode) ||
      !OwnedByRootOr(current.Status(), owner)) {
    return {};
  }
  std::string name = "/";
  for (const std::filesystem::path& part : path.relative_path()) {
    if (part == "..") {
      return {};
    }
    if (part.empty() || part == ".") {
      continue;
    }
    if (!MayPassThrough(current.Status())) {
      return {};
    }
    const bool parentShared = WritableByOthers(current.Status());
    parent.Swap(current);
    name = part.string();
    if (!current.Open(&parent, name.c_str())) {
      // Only root or the owner can make what is missing, unless others may add to the folder.
      return {-1, errno == ENOENT && !parentShared ? PathTrust::kMissing : PathTrust::kRefused};
    }
    const struct stat& status = current.Status();
    if (!OwnedByRootOr(status, owner) || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
      return {};
    }
  }
  if (WritableByOthers(current.Status())) {
    return {};
  }
  const int fd = parent.Fd() >= 0 ? OpenEnd(parent, current, name.c_str())
                                  : ::openat(current.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? TrustedPath(fd, PathTrust::kTrusted) : TrustedPath();
}

namespace {

// The walk of OpenTrustedPath to a folder, the end allowed to be sticky; a missing folder on the
// way is made with `*makeMode` where it is given, and taken only when it then passes.
TrustedPath WalkToFolder(const std::filesystem::path& path, uid_t owner, const mode_t* makeMode) {
  Step parent;
  Step current;
  if (!path.is_absolute() || !current.Open(nullptr, "/") || !OwnedByRootOr(current.Status(), owner)) {
    return {};
  }
  for (const std::filesystem::path& part : path.relative_path()) {
    if (part == "..") {
      return {};
    }
    if (part.empty() || part == ".") {
      continue;
    }
    if (!MayPassThrough(current.Status())) {
      return {};
    }
    parent.Swap(current);
    const std::string name = part.string();
    if (!current.Open(&parent, name.c_str()) &&
        (errno != ENOENT || makeMode == nullptr ||
         (::mkdirat(parent.Fd(), name.c_str(), *makeMode) != 0 && errno != EEXIST) ||
         !current.Open(&parent, name.c_str()))) {
      return {};
    }
    if (!OwnedByRootOr(current.Status(), owner)) {
      return {};
    }
  }
  if (!MayPassThrough(current.Status())) {
    return {};
  }
  const int fd = ::openat(current.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? TrustedPath(fd, PathTrust::kTrusted) : TrustedPath();
}

}  // namespace

TrustedPath OpenTrustedFolder(const std::filesystem::path& path, uid_t owner) {
  return WalkToFolder(path, owner, nullptr);
}

TrustedPath OpenOrMakeTrustedFolder(const std::filesystem::path& path, uid_t owner, mode_t mode) {
  return WalkToFolder(path, owner, &mode);
}

}  // namespace kz4::files
