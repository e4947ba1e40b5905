#include "ValuesFile.h"

#include <fcntl.h>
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

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "KZ4REG 1\n";
// A key's values are a few short texts; a file beyond this is not one of ours.
constexpr size_t kMaxFileBytes = 16u << 20;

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

}  // namespace

long ReadValues(const fs::path& folder, std::vector<StoredValue>& out, bool rootWritesOnly) {
  out.clear();
  const int fd = ::open((folder / kValuesFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) {
      return errno == EACCES ? kAccessDenied : kBadDatabase;
    }
    std::error_code error;
    return fs::is_directory(folder, error) ? kSuccess : kKeyDeleted;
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

long WriteValues(const fs::path& folder, const std::vector<StoredValue>& values, mode_t mode) {
  std::string text(kHeader);
  for (const StoredValue& value : values) {
    text += std::to_string(value.type) + ' ' + std::to_string(value.name.size()) + ' ' +
            std::to_string(value.data.size()) + '\n';
    text += value.name;
    text.append(value.data.begin(), value.data.end());
    text += '\n';
  }
  std::string temporary = (folder / ".values.XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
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
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), (folder / kValuesFileName).c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return kAccessDenied;
  }
  return kSuccess;
}

}  // namespace kz4::registry
