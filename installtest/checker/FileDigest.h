// The SHA-1 text of a whole file, read into memory in one piece: five 32-bit words as 40
// upper-case hexadecimal digits. Only a regular file is read: the name is opened without
// following a link and without waiting on a pipe, and anything else is NotRegularFile. A file
// larger than the setting KZ4_INSTALL_FILE_LIMIT (bytes, default 256 MiB) is not read: its
// digest failed.
#pragma once

#include <string>

namespace kz4::installtest {

enum class FileDigestStatus { Done, CannotOpen, Empty, ShortRead, ReadError, DigestFailed, NotRegularFile };

struct FileDigest {
  FileDigestStatus status = FileDigestStatus::CannotOpen;
  std::string digest;
};

FileDigest DigestOfFile(const std::string& path);
// The same for the file `name` of the folder open as `folderFd`, read from that descriptor.
FileDigest DigestOfFileAt(int folderFd, const std::string& name);

// True when the name is there in the folder open as `folderFd` (as anything, a dangling link
// too), and `regular` whether it is a regular file itself, not a link to one.
bool NameTakenAt(int folderFd, const std::string& name, bool& regular);

}  // namespace kz4::installtest
