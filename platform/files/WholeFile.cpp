#include "WholeFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>

namespace kz4::files {
namespace {

constexpr long long kMaxLength = 0x7FFFFFFF;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ReadStatus ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
  bytes.clear();
  if (path == nullptr) {
    return ReadStatus::kNotOpened;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    return ReadStatus::kNotOpened;
  }
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    return ReadStatus::kNotOpened;  // a folder opens here but cannot be read as a file
  }
  if (::fseeko(file.get(), 0, SEEK_END) != 0) {
    return ReadStatus::kFailed;
  }
  const long long length = ::ftello(file.get());
  if (length <= 0) {
    return ReadStatus::kEmpty;
  }
  if (length > kMaxLength) {
    return ReadStatus::kTooLong;
  }
  if (::fseeko(file.get(), 0, SEEK_SET) != 0) {
    return ReadStatus::kFailed;
  }
  try {
    bytes.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return ReadStatus::kFailed;
  }
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    bytes.clear();
    return ReadStatus::kShortRead;
  }
  return ReadStatus::kOk;
}

}  // namespace kz4::files
