#include "OwnFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "TrustedPath.h"

namespace kz4::files {
namespace {

constexpr mode_t kPermissionBits = 07777;

bool WritableByOthers(const struct stat& status) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The entry under the name, found without following a link: a descriptor of the folder itself
// (read through the entry's own descriptor, so that it is the very entry judged), or -1 with the
// reason why the entry is no folder.
int OpenFolderEntry(int parentFd, const char* name, FolderTrust& why) {
  why = FolderTrust::kFailed;
  const int entry = ::openat(parentFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    return -1;
  }
  struct stat status {};
  int fd = -1;
  if (::fstat(entry, &status) != 0) {
    why = FolderTrust::kFailed;
  } else if (S_ISLNK(status.st_mode)) {
    why = FolderTrust::kLink;
  } else if (!S_ISDIR(status.st_mode)) {
    why = FolderTrust::kNotAFolder;
  } else {
    fd = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ::close(entry);
  return fd;
}

FolderTrust Judge(const struct stat& status, bool sharedAllowed) {
  // A sticky folder's owner may still move what others keep in it: only root's or one's own.
  if (sharedAllowed && (status.st_mode & S_ISVTX) != 0 &&
      (status.st_uid == 0 || status.st_uid == ::geteuid())) {
    return FolderTrust::kShared;
  }
  if (status.st_uid != ::geteuid()) {
    return FolderTrust::kOtherOwner;
  }
  return WritableByOthers(status) ? FolderTrust::kOpenToOthers : FolderTrust::kOwn;
}

}  // namespace

OpenedFolder OpenOwnFolderAt(int parentFd, const char* name, mode_t mode, bool sharedAllowed) {
  if (::mkdirat(parentFd, name, mode) != 0 && errno != EEXIST) {
    return {};
  }
  FolderTrust why = FolderTrust::kFailed;
  const int fd = OpenFolderEntry(parentFd, name, why);
  if (fd < 0) {
    return {-1, why};
  }
  OpenedFolder folder(fd, FolderTrust::kFailed);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return {};
  }
  const FolderTrust trust = Judge(status, sharedAllowed);
  if (trust == FolderTrust::kShared) {
    return {folder.Release(), trust};
  }
  if (trust != FolderTrust::kOwn) {
    return {-1, trust};
  }
  // Rights beyond `mode` are taken away; the owner keeps full rights.
  const mode_t narrowed = (status.st_mode & kPermissionBits & mode) | S_IRWXU;
  if ((status.st_mode & kPermissionBits) != narrowed && ::fchmod(fd, narrowed) != 0) {
    return {};
  }
  return {folder.Release(), trust};
}

OpenedFolder OpenOwnFolder(const std::filesystem::path& path, mode_t mode, bool sharedAllowed) {
  std::filesystem::path absolute = path.lexically_normal();
  if (absolute.filename().empty() && absolute.has_relative_path()) {
    absolute = absolute.parent_path();  // a final '/'
  }
  const std::filesystem::path name = absolute.filename();
  if (name.empty() || name == "." || name == "..") {
    return {};
  }
  const std::filesystem::path parent = absolute.parent_path();
  if (::geteuid() == 0) {
    // Root reaches and makes the folders before it from descriptors, walked from "/" with no
    // link followed and through root's own folders only: a link or a folder another user keeps
    // on the way (a path kept under "sudo -E") could lead root to make its folders and files in
    // a third user's folder.
    std::error_code error;
    const std::filesystem::path from = std::filesystem::absolute(parent.empty() ? "." : parent, error);
    const TrustedPath holder = error ? TrustedPath() : OpenOrMakeTrustedFolder(from, 0, 0755);
    return holder.IsOpen() ? OpenOwnFolderAt(holder.Fd(), name.c_str(), mode, sharedAllowed) : OpenedFolder();
  }
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
  }
  const int parentFd =
      parent.empty() ? AT_FDCWD : ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0 && parentFd != AT_FDCWD) {
    return {};
  }
  OpenedFolder opened = OpenOwnFolderAt(parentFd, name.c_str(), mode, sharedAllowed);
  if (parentFd != AT_FDCWD) {
    ::close(parentFd);
  }
  return opened;
}

const char* FolderRefusalText(FolderTrust trust) {
  switch (trust) {
    case FolderTrust::kOwn:
    case FolderTrust::kShared:
      return "";
    case FolderTrust::kLink:
      return "is a symbolic link";
    case FolderTrust::kNotAFolder:
      return "is not a folder";
    case FolderTrust::kOtherOwner:
      return "belongs to another user";
    case FolderTrust::kOpenToOthers:
      return "may be written by its group or by others";
    case FolderTrust::kFailed:
      break;
  }
  return "could not be made or opened";
}

}  // namespace kz4::files
