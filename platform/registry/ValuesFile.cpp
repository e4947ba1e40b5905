/*
 * Stores a key's values as one length-prefixed text file inside a folder the caller has open.
 * Reading loads the whole file and parses it record by record; writing builds the whole text anew,
 * puts it in a temporary file and renames that over the old one, so a reader opens either the old
 * content or the new. Neither direction takes a lock, so a caller that reads, changes and writes
 * back must hold its own.
 */
#include "ValuesFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "KeyNames.h"
#include "OwnerOnlyPath.h"
#include "RegistryCodes.h"

namespace kz4::registry {

namespace {

constexpr std::string_view kHeader = "KZ4REG 1\n";
// A key's values are a few short texts; a file beyond this is not one of ours.
constexpr size_t kMaxFileBytes = 16u << 20;

// Takes the digits before `end` and drops both from the text. The conversion must stop exactly at
// `end`, so "12x ", a sign or a number beyond 64 bits fails.
bool ReadNumber(std::string_view& text, char end, uint64_t& out) {
  const size_t stop = text.find(end);
  if (stop == std::string_view::npos || stop == 0) {
    return false;
  }
  const auto [ptr, error] = std::from_chars(text.data(), text.data() + stop, out);
  if (error != std::errc() || ptr != text.data() + stop) {
    return false;
  }
  text.remove_prefix(stop + 1);
  return true;
}

bool Parse(std::string_view text, std::vector<StoredValue>& out) {
  if (!text.starts_with(kHeader)) {
    return false;
  }
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
    uint64_t type = 0;
    uint64_t nameBytes = 0;
    uint64_t dataBytes = 0;
    // The name length is checked first so that the subtractions cannot wrap, as a sum of two huge
    // lengths could. For "4 1 4\n" followed by "A", four data bytes and "\n", 6 bytes remain: 6 -
    // 1 - 4 leaves 1, and text[5] must be the newline.
    if (!ReadNumber(text, ' ', type) || !ReadNumber(text, ' ', nameBytes) || !ReadNumber(text, '\n', dataBytes) ||
        type > UINT32_MAX || nameBytes > text.size() || dataBytes > text.size() - nameBytes ||
        text.size() - nameBytes - dataBytes < 1 || text[nameBytes + dataBytes] != '\n') {
      return false;
    }
    StoredValue value;
    value.type = static_cast<uint32_t>(type);
    value.name = std::string(text.substr(0, nameBytes));
    const std::string_view data = text.substr(nameBytes, dataBytes);
    value.data.assign(data.begin(), data.end());
    out.push_back(std::move(value));
    text.remove_prefix(nameBytes + dataBytes + 1);
  }
  return true;
}

// A new file ".values.<random>" made in the folder with no link followed; its descriptor, or -1.
int CreateTemporary(int folderFd, std::string& outName) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      return -1;
    }
    outName = ".values." + std::to_string(random);
    const int fd = ::openat(folderFd, outName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

}  // namespace

long ReadValues(int folderFd, std::vector<StoredValue>& out, bool rootWritesOnly) {
  out.clear();
  // O_NONBLOCK keeps a FIFO under this name from blocking the open; the S_ISREG test below then
  // refuses it.
  const int fd = ::openat(folderFd, kValuesFileName.data(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) {
      return errno == EACCES ? kAccessDenied : kBadDatabase;
    }
    // A key without a values file simply has no values.
    return kSuccess;
  }
  struct stat info {};
  std::string text;
  if (rootWritesOnly && (::fstat(fd, &info) != 0 || !kz4::identity::OnlyOwnerCanWriteEntry(info, 0))) {
    ::close(fd);
    return kAccessDenied;
  }
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kMaxFileBytes;
  if (ok) {
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < text.size()) {
      const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      // A read of 0 bytes here means the file became shorter than fstat reported, which counts as
      // a failure.
      ok = got > 0;
      done += ok ? static_cast<size_t>(got) : 0;
    }
  }
  ::close(fd);
  if (!ok || !Parse(text, out)) {
    out.clear();
    return kBadDatabase;
  }
  return kSuccess;
}

long WriteValues(int folderFd, const std::vector<StoredValue>& values, mode_t mode) {
  std::string text(kHeader);
  for (const StoredValue& value : values) {
    text += std::to_string(value.type) + ' ' + std::to_string(value.name.size()) + ' ' +
            std::to_string(value.data.size()) + '\n';
    text += value.name;
    text.append(value.data.begin(), value.data.end());
    text += '\n';
  }
  std::string temporary;
  const int fd = CreateTemporary(folderFd, temporary);
  if (fd < 0) {
    return errno == EACCES || errno == EROFS || errno == EPERM ? kAccessDenied : kKeyDeleted;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    ok = put > 0;
    done += ok ? static_cast<size_t>(put) : 0;
  }
  // Data is flushed before the rename, so the final name is not given to unwritten content. `ok`
  // stands last so that fsync and close run even after a failed write.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(folderFd, temporary.c_str(), folderFd, kValuesFileName.data()) == 0;
  if (!ok) {
    ::unlinkat(folderFd, temporary.c_str(), 0);
    return kAccessDenied;
  }
  return kSuccess;
}

}  // namespace kz4::registry
