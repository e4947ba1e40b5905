/*
 * Takes a fingerprint of a file from its metadata without reading the contents. The defaulted
 * comparison needs all five values equal, so a file replaced under the same path differs by its
 * inode even when its length is the same.
 */
#include "FileVersion.h"

#include <sys/stat.h>

#include "TextConversions.h"

std::optional<FileVersion> FileVersion::Of(const std::u16string& path) {
  struct stat status {};
  // stat follows symbolic links, so the version is that of the target.
  if (::stat(NarrowFromWide(path).c_str(), &status) != 0) {
    return std::nullopt;
  }
  FileVersion version;
  version.m_device = status.st_dev;
  version.m_inode = status.st_ino;
  version.m_length = status.st_size;
  version.m_changedSeconds = status.st_mtim.tv_sec;
  // Tells apart two changes within the same second, where the file system records such times.
  version.m_changedNanoseconds = status.st_mtim.tv_nsec;
  return version;
}
