#include "StoreFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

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
  std::string temp = path.string() + ".tmp-XXXXXX";
  // mkstemp makes the file with mode 0600, so a key is never readable by others, not even
  // for a moment.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return false;
  }
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // errno keeps the first failure (a full disk, a read-only file system) for the caller to tell.
  int failure = written ? 0 : errno;
  const bool closed = ::close(fd) == 0;
  failure = failure != 0 || closed ? failure : errno;
  if (written && closed && BeforeRenameHook()) {
    BeforeRenameHook()(path);
  }
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    failure = failure != 0 ? failure : errno;
    ::unlink(temp.c_str());
    errno = failure;
    return false;
  }
  return true;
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
