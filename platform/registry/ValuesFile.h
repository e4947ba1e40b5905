// The values of one key, read from and written to the key's values file. The file starts with
// the line "KZ4REG 1"; each value follows as a line "<type> <name bytes> <data bytes>", the name,
// the data and a line end, in the order the values were first written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kz4::registry {

struct StoredValue {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// The values of the key whose folder is open as `folderFd` (none when the key has no values
// file), the file opened from that descriptor with no link followed. kBadDatabase when the file
// cannot be read or is not in the form above. With `rootWritesOnly` a file another user could
// have written (theirs, or writable by group or others) is kAccessDenied and left unread.
long ReadValues(int folderFd, std::vector<StoredValue>& out, bool rootWritesOnly);

// Replaces the values file of the folder open as `folderFd` through a new file made beside it
// from that descriptor and renamed over it, with the mode given.
long WriteValues(int folderFd, const std::vector<StoredValue>& values, mode_t mode);

}  // namespace kz4::registry
