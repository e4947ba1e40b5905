#include "OwnerOnlyPath.h"

#include <sys/stat.h>

#include <cerrno>

namespace kz4::identity {
namespace {

bool WritableByOthers(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool OwnedByRootOr(const struct stat& status, uid_t owner) { return status.st_uid == 0 || status.st_uid == owner; }

}  // namespace

bool OnlyOwnerCanWrite(const std::filesystem::path& path, uid_t owner) {
  if (!path.is_absolute()) {
    return false;
  }
  std::filesystem::path walked = path.root_path();
  struct stat status {};
  if (::lstat(walked.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !OwnedByRootOr(status, owner)) {
    return false;
  }
  for (const std::filesystem::path& part : path.relative_path()) {
    if (part == "..") {
      return false;
    }
    if (part.empty() || part == ".") {
      continue;
    }
    // Only a folder may stand before the next part; a sticky one may be shared.
    if (!S_ISDIR(status.st_mode) || (WritableByOthers(status) && (status.st_mode & S_ISVTX) == 0)) {
      return false;
    }
    const bool parentShared = WritableByOthers(status);
    walked /= part;
    if (::lstat(walked.c_str(), &status) != 0) {
      // Only root or the owner can make what is missing, unless others may add to the folder.
      return errno == ENOENT && !parentShared;
    }
    if (!OwnedByRootOr(status, owner) || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
      return false;
    }
  }
  return !WritableByOthers(status);
}

bool OnlyOwnerCanWriteEntry(const struct stat& status, uid_t owner) {
  return OwnedByRootOr(status, owner) && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) &&
         !WritableByOthers(status);
}

}  // namespace kz4::identity
