// The values of one key, read from and written to the key's values file. The file starts with
// the line "KZ4REG 1"; each value follows as a line "<type> <name bytes> <data bytes>", the name,
// the data and a line end, in the order the values were first written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kz4::registry {

struct StoredValue {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// The key's values (none when the key has no values file). kKeyDeleted when the folder is gone,
// kBadDatabase when the file cannot be read or is not in the form above. With `rootWritesOnly`
// a file another user could have written (theirs, or writable by group or others) is
// kAccessDenied and left unread.
long ReadValues(const std::filesystem::path& folder, std::vector<StoredValue>& out, bool rootWritesOnly);

// Replaces the values file through a temporary file renamed over it, with the mode given.
long WriteValues(const std::filesystem::path& folder, const std::vector<StoredValue>& values, mode_t mode);

}  // namespace kz4::registry
