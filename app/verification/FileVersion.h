// Which version of a file a page has loaded: the file's identity, length and last change as the
// file system tells them, so that the same path typed again can be told from a file that was
// changed or replaced since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

class FileVersion {
 public:
  // The version of the file at `path` now; nothing when it cannot be asked about.
  static std::optional<FileVersion> Of(const std::u16string& path);

  bool operator==(const FileVersion& other) const = default;

 private:
  FileVersion() = default;

  dev_t m_device = 0;
  ino_t m_inode = 0;
  off_t m_length = 0;
  int64_t m_changedSeconds = 0;
  int64_t m_changedNanoseconds = 0;
};
