#include "FileChunks.h"

#include <algorithm>
#include <new>
#include <vector>

#include "HttpSettings.h"
#include "RegularFile.h"

namespace kz4::files {

ReadStatus ReadFileInChunks(const char* path, uint64_t maxLength,
                            const std::function<void(const unsigned char*, size_t)>& take) {
  RegularFile file(path);
  if (!file.IsOpen()) {
    return ReadStatus::kNotOpened;
  }
  if (file.Length() == 0) {
    return ReadStatus::kEmpty;
  }
  if (file.Length() > maxLength) {
    return ReadStatus::kTooLong;
  }
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<size_t>(std::min<uint64_t>(file.Length(), kFileChunkBytes)));
  } catch (const std::bad_alloc&) {
    return ReadStatus::kFailed;
  }
  for (uint64_t left = file.Length(); left > 0;) {
    // A piece is filled before it is handed over, so that every piece but the last is whole.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    size_t got = 0;
    while (got < want) {
      const ssize_t read = file.Read(buffer.data() + got, want - got);
      if (read <= 0) {
        return ReadStatus::kShortRead;
      }
      got += static_cast<size_t>(read);
    }
    take(buffer.data(), got);
    left -= got;
  }
  return ReadStatus::kOk;
}

uint64_t StreamedDocumentSizeCap() { return kz4::http::CurrentHttpSettings().maxBodyBytes; }

}  // namespace kz4::files
