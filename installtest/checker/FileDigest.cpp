/*
 * Takes the digest of a file in one pass: open, check the descriptor, measure by seeking, read
 * everything, hash, format. Each step that fails returns at once with its own status, and the
 * digest text is filled only together with Done. NameTakenAt helps to sort out why an open failed.
 */
#include "FileDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "LibrarySettings.h"
#include "SHA1.h"

namespace kz4::installtest {
namespace {

// The largest file whose digest is taken: far above any shipped library, so that a file under
// a library's name that is not one (a sparse file of a terabyte) is never read into memory.
constexpr uint64_t kDefaultFileLimit = 256ull * 1024 * 1024;

uint64_t FileLimit() { return kz4::settings::LookupPositive("KZ4_INSTALL_FILE_LIMIT").value_or(kDefaultFileLimit); }

}  // namespace

// AT_FDCWD makes a relative path start from the current directory.
FileDigest DigestOfFile(const std::string& path) { return DigestOfFileAt(AT_FDCWD, path); }

FileDigest DigestOfFileAt(int folderFd, const std::string& name) {
  FileDigest result;
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A link is refused by O_NOFOLLOW; it is there, but it is no file of ours to read.
    bool regular = false;
    // errno is tested first because NameTakenAt makes a system call that may change it. A regular
    // file that can't be opened, or a missing one, keeps the default CannotOpen.
    if (errno == ELOOP || (NameTakenAt(folderFd, name, regular) && !regular)) {
      result.status = FileDigestStatus::NotRegularFile;
    }
    return result;
  }
  struct stat status {};
  // Asks the descriptor, not the name, so the file checked is the file read even if the name is
  // replaced meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    result.status = FileDigestStatus::NotRegularFile;
    return result;
  }
  // From here fclose also closes fd; only a failed fdopen leaves it to be closed by hand.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    ::close(fd);
    result.status = FileDigestStatus::ReadError;
    return result;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    result.status = FileDigestStatus::ReadError;
    return result;
  }
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    result.status = FileDigestStatus::ReadError;
    return result;
  }
  if (size == 0) {
    result.status = FileDigestStatus::Empty;
    return result;
  }
  // Must come before the vector, which allocates the full size.
  if (static_cast<uint64_t>(size) > FileLimit()) {
    result.status = FileDigestStatus::DigestFailed;
    return result;
  }
  std::vector<unsigned char> content(static_cast<size_t>(size));
  const size_t read = std::fread(content.data(), 1, content.size(), file.get());
  // Fewer bytes without a stream error means the file shrank after it was measured.
  if (read != content.size()) {
    result.status = std::ferror(file.get()) != 0 ? FileDigestStatus::ReadError : FileDigestStatus::ShortRead;
    return result;
  }
  unsigned words[5] = {};
  SHA1 sha;
  sha.Restart();
  // AddBytes is given an unsigned count; with a raised limit the cast below could otherwise drop
  // the high bits.
  if (content.size() > std::numeric_limits<unsigned>::max()) {
    result.status = FileDigestStatus::DigestFailed;
    return result;
  }
  sha.AddBytes(content.data(), static_cast<unsigned>(content.size()));
  if (!sha.GetDigest(words)) {
    result.status = FileDigestStatus::DigestFailed;
    return result;
  }
  // Five words of eight digits make 40 characters, plus the closing zero; a word 0x1A is padded to
  // "0000001A".
  char text[41] = {};
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X%08X", words[0], words[1], words[2], words[3], words[4]);
  result.status = FileDigestStatus::Done;
  result.digest = text;
  return result;
}

bool NameTakenAt(int folderFd, const std::string& name, bool& regular) {
  struct stat status {};
  if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    regular = false;
    return false;
  }
  regular = S_ISREG(status.st_mode);
  return true;
}

}  // namespace kz4::installtest
