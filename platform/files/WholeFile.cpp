#include "WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "HttpSettings.h"
#include "RegularFile.h"

namespace kz4::files {
namespace {

constexpr uint64_t kMaxLength = kWholeFileBound;

template <typename Bytes>
ReadStatus ReadBounded(RegularFile& file, uint64_t maxLength, Bytes& bytes) {
  bytes.clear();
  if (!file.IsOpen()) {
    return ReadStatus::kNotOpened;
  }
  if (file.Length() == 0) {
    return ReadStatus::kEmpty;
  }
  if (file.Length() > maxLength) {
    return ReadStatus::kTooLong;
  }
  try {
    bytes.resize(static_cast<size_t>(file.Length()));
  } catch (const std::bad_alloc&) {
    return ReadStatus::kFailed;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = file.Read(bytes.data() + done, bytes.size() - done);
    if (got <= 0) {
      bytes.clear();
      return ReadStatus::kShortRead;
    }
    done += static_cast<size_t>(got);
  }
  return ReadStatus::kOk;
}

}  // namespace

ReadStatus ReadOpenedFile(RegularFile& file, uint64_t maxLength, std::string& bytes) {
  file.Rewind();
  return ReadBounded(file, maxLength, bytes);
}

ReadStatus ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
  RegularFile file(path);
  return ReadBounded(file, kMaxLength, bytes);
}

size_t DocumentSizeCap() {
  return static_cast<size_t>(
      std::min<uint64_t>(kz4::http::CurrentHttpSettings().maxBodyBytes, kMaxLength));
}

ReadStatus ReadDocumentFile(const char* path, std::vector<unsigned char>& bytes) {
  RegularFile file(path);
  return ReadBounded(file, DocumentSizeCap(), bytes);
}

ReadStatus ReadDocumentFileBeneath(const char* folder, const char* relative,
                                   std::vector<unsigned char>& bytes) {
  bytes.clear();
  const int folderFd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    return ReadStatus::kNotOpened;
  }
  RegularFile file(folderFd, relative);
  ::close(folderFd);
  return ReadBounded(file, DocumentSizeCap(), bytes);
}

}  // namespace kz4::files
