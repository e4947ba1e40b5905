/*
 * Reads a whole local file and reports it as a single number: the length on success, or a negative
 * code for the kind of failure. Both public forms go through one helper that turns the reader's
 * status into these codes, and an exception ends as -5, the same result as a failed read.
 */
#include "KZ4File.h"

#include <algorithm>

#include "BoundaryGuard.h"
#include "WholeFile.h"

namespace {

int32_t ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
  switch (kz4::files::ReadWholeFile(path, bytes)) {
    case kz4::files::ReadStatus::kOk:
      return static_cast<int32_t>(bytes.size());
    case kz4::files::ReadStatus::kNotOpened:
      // Both cases come back as the same status, so the path itself tells a missing name (-1) from
      // a file that did not open (-2).
      return path == nullptr ? -1 : -2;
    case kz4::files::ReadStatus::kEmpty:
    case kz4::files::ReadStatus::kTooLong:
      return -3;
    case kz4::files::ReadStatus::kShortRead:
      return -4;
    case kz4::files::ReadStatus::kFailed:
      break;
  }
  return -5;
}

}  // namespace

KZ4File::KZ4File() : m_status(KZ4ER_OK) {}

KZ4File::~KZ4File() = default;

KZ4File::KZ4File(const KZ4File& other) = default;
KZ4File& KZ4File::operator=(const KZ4File& other) = default;

uint32_t KZ4File::GetLastError() { return m_status; }

int32_t KZ4File::GetFileViaPath(const char* path, std::vector<unsigned char>& bytes) try {
  return ReadWholeFile(path, bytes);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::GetFileViaPath", -5);
}

int32_t KZ4File::GetFileViaPath(const char* path, int32_t* length, unsigned char* buffer) try {
  std::vector<unsigned char> bytes;
  const int32_t result = ReadWholeFile(path, bytes);
  if (result < 0 || length == nullptr) {
    return result;
  }
  // A buffer of 100 bytes and a file of 250 copies nothing, sets *length to 250 and returns 250,
  // so the caller must compare the result with its own capacity before using the buffer.
  if (buffer != nullptr && *length >= result) {
    std::copy(bytes.begin(), bytes.end(), buffer);
  }
  *length = result;
  return result;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::GetFileViaPath", -5);
}
