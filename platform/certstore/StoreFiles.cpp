#include "StoreFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>

#include "HexText.h"

namespace kz4::certstore {

namespace {

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::function<void(const std::filesystem::path&)>& BeforeRenameHook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// What every temporary name holds: readers of the folders pass over names that hold it.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kRandomBytes = 6;

// The head of `name` that leaves room for the temporary ending within the folder's name limit,
// cut before a whole UTF-8 character: a name that fills the limit is still written.
std::string TemporaryStem(int folderFd, const std::string& name) {
  const long limit = ::fpathconf(folderFd, _PC_NAME_MAX);
  const size_t nameLimit = limit > 0 ? static_cast<size_t>(limit) : 255;
  const size_t ending = kTemporaryMark.size() + 2 * kRandomBytes;
  if (name.size() + ending <= nameLimit) {
    return name;
  }
  size_t length = nameLimit > ending ? nameLimit - ending : 0;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
    --length;
  }
  return name.substr(0, length);
}

// A new temporary file beside `name` in the folder, made owner-only (0600) so that a key is never
// readable by others, not even for a moment; its descriptor, or -1.
int CreateTemporary(int folderFd, const std::string& name, std::string& temp) {
  const std::string stem = TemporaryStem(folderFd, name);
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint8_t random[kRandomBytes];
    if (RAND_bytes(random, sizeof random) != 1) {
      return -1;
    }
    temp =
        stem + std::string(kTemporaryMark) + kz4::text::HexText(random, kz4::text::HexCase::kLower);
    const int fd = ::openat(folderFd, temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            S_IRUSR | S_IWUSR);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// Writes the temporary file and renames it over `name`, both found from the folder's descriptor.
bool ReplaceInFolder(int folderFd, const std::string& name, std::span<const uint8_t> bytes,
                     mode_t mode, const std::filesystem::path& shownPath) {
  std::string temp;
  const int fd = CreateTemporary(folderFd, name, temp);
  if (fd < 0) {
    return false;
  }
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // errno keeps the first failure (a full disk, a read-only file system) for the caller to tell.
  int failure = written ? 0 : errno;
  const bool closed = ::close(fd) == 0;
  failure = failure != 0 || closed ? failure : errno;
  if (written && closed && BeforeRenameHook()) {
    BeforeRenameHook()(shownPath);
  }
  if (!written || !closed || ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) {
    failure = failure != 0 ? failure : errno;
    ::unlinkat(folderFd, temp.c_str(), 0);
    errno = failure;
    return false;
  }
  return true;
}

}  // namespace

void SetBeforeRenameHookForTests(std::function<void(const std::filesystem::path&)> hook) {
  BeforeRenameHook() = std::move(hook);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

bool ReplaceFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode) {
  const std::filesystem::path parent = path.parent_path();
  const int folderFd =
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    return false;
  }
  const bool replaced = ReplaceInFolder(folderFd, path.filename().string(), bytes, mode, path);
  const int failure = errno;
  ::close(folderFd);
  errno = failure;
  return replaced;
}

bool ReplaceFileAt(int folderFd, const std::string& name, std::span<const uint8_t> bytes,
                   mode_t mode) {
  return ReplaceInFolder(folderFd, name, bytes, mode, name);
}

bool IsSafeName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') {
    return false;
  }
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::optional<std::filesystem::path> ChildPath(const std::filesystem::path& folder,
                                               std::string_view name) {
  if (!IsSafeName(name)) {
    return std::nullopt;
  }
  // Through a dummy child so that a trailing separator on the folder does not matter.
  const std::filesystem::path base = (folder / "x").lexically_normal().parent_path();
  const std::filesystem::path joined = (base / std::string(name)).lexically_normal();
  if (joined.parent_path() != base || joined.filename() != name) {
    return std::nullopt;
  }
  return joined;
}

std::string Sha1Hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
    return {};
  }
  return kz4::text::HexText({digest, length}, kz4::text::HexCase::kUpper);
}

}  // namespace kz4::certstore
