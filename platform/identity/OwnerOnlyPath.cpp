/*
 * Answers whether root or the given owner alone can have written something: a path goes through
 * OpenTrustedPath, of which only the verdict is kept, while an entry is judged from a stat the
 * caller already has.
 */
#include "OwnerOnlyPath.h"

#include <sys/stat.h>

#include "TrustedPath.h"

namespace kz4::identity {
namespace {

bool WritableByOthers(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool OwnedByRootOr(const struct stat& status, uid_t owner) { return status.st_uid == 0 || status.st_uid == owner; }

}  // namespace

bool OnlyOwnerCanWrite(const std::filesystem::path& path, uid_t owner) {
  return kz4::files::OpenTrustedPath(path, owner).Trust() != kz4::files::PathTrust::kRefused;
}

bool OnlyOwnerCanWriteEntry(const struct stat& status, uid_t owner) {
  return OwnedByRootOr(status, owner) && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) &&
         !WritableByOthers(status);
}

}  // namespace kz4::identity
