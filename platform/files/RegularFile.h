// A local file opened for reading only when it is a regular file on a real file system. Devices
// (/dev/zero, /dev/urandom), FIFOs, sockets and the files of the kernel's pseudo file systems
// (/proc, /sys and their kind, whose lengths are made up and whose reads may never end or may
// block) are refused before a byte is read. The open itself never blocks, so a FIFO cannot hang
// it either. A name under which a program handed over a file it opened and checked itself
// (HandedFile.h) is read from that file, never opened again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kz4::files {

class RegularFile {
 public:
  explicit RegularFile(const char* path);
  // The file `relative` names beneath the folder open as `folderFd`, opened as
  // OpenRegularBeneath opens it.
  RegularFile(int folderFd, const char* relative);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // True when the path named a regular file that could be opened.
  bool IsOpen() const { return m_fd >= 0; }
  // The file's length when it was opened.
  uint64_t Length() const { return m_length; }
  // Reads up to `size` bytes at the current position: the count read, 0 at the end, -1 on error.
  // The position is this object's own, also where another reader shares the handed file.
  ssize_t Read(void* buffer, size_t size);
  // Sets the position back to the file's first byte (the same open file, not opened again).
  void Rewind() { m_position = 0; }

 private:
  // Keeps the descriptor when it is a regular file on a real file system; closes it otherwise.
  void Adopt(int fd);

  int m_fd = -1;
  uint64_t m_length = 0;
  uint64_t m_position = 0;
};

// Why OpenRegularBeneath opened nothing.
enum class BeneathRefusal {
  kNone,
  kMissing,     // no file under the name, or a folder on its way missing
  kLink,        // the file or a folder on its way is a symbolic link
  kOutside,     // ".." or an absolute name, which would leave the folder
  kNotAFolder,  // a name on the way is no folder
  kNotRegular,  // a folder, device, FIFO, socket or a file of a pseudo file system
  kDenied,      // the file or a folder on its way may not be read
  kFailed,      // anything else
};

// Opens `relative` read-only beneath the folder open as `folderFd` (or, with AT_FDCWD, the path
// as given) without following any symbolic link on the way, never leaving the folder through
// "..", and keeps it only when it is a regular file on a real file system: its descriptor
// (close-on-exec), or -1 with `why` (when given) saying why. The kernel resolves the name
// (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS); where it has no openat2 (before Linux
// 5.6) or a seccomp profile forbids it, the name is walked one part at a time from the folder's
// descriptor, each part opened with O_NOFOLLOW and ".." refused, which keeps the same promise.
int OpenRegularBeneath(int folderFd, const char* relative, BeneathRefusal* why = nullptr);

// Why a file was not opened, as a phrase ("is a symbolic link, or a folder on its way is one").
const char* BeneathRefusalText(BeneathRefusal why);

}  // namespace kz4::files
