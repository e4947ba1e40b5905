// Reads a whole local file into memory in one read, as the suite's file readers do.
#pragma once

#include <cstdint>
#include <vector>

namespace kz4::files {

enum class ReadStatus {
  kOk,
  kNotOpened,  // missing, unreadable, or not a regular file
  kEmpty,      // zero length
  kTooLong,    // 2 GiB or more: beyond the 32-bit lengths the interfaces use
  kShortRead,  // fewer bytes arrived than the file's length
  kFailed,     // sizing or reading failed otherwise (memory, seek)
};

// The file's bytes in `bytes` (emptied first; left empty on failure).
ReadStatus ReadWholeFile(const char* path, std::vector<unsigned char>& bytes);

}  // namespace kz4::files
