// The SHA-1 text of a whole file, read into memory in one piece: five 32-bit words as 40
// upper-case hexadecimal digits.
#pragma once

#include <string>

namespace kz4::installtest {

enum class FileDigestStatus { Done, CannotOpen, Empty, ShortRead, ReadError, DigestFailed };

struct FileDigest {
  FileDigestStatus status = FileDigestStatus::CannotOpen;
  std::string digest;
};

FileDigest DigestOfFile(const std::string& path);

}  // namespace kz4::installtest
