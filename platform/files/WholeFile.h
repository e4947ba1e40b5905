// Reads a whole local file into memory in one read, as the suite's file readers do. Only regular
// files are read (see RegularFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kz4::files {

class RegularFile;

// The longest file read whole: the interfaces hand texts over with 32-bit lengths.
inline constexpr uint64_t kWholeFileBound = 0x7FFFFFFF;

enum class ReadStatus {
  kOk,
  kNotOpened,  // missing, unreadable, or not a regular file on a real file system
  kEmpty,      // zero length
  kTooLong,    // longer than the reader's bound
  kShortRead,  // fewer bytes arrived than the file's length
  kFailed,     // sizing or reading failed otherwise (memory)
};

// The file's bytes in `bytes` (emptied first; left empty on failure). Files of 2 GiB or more are
// beyond the 32-bit lengths the interfaces use.
ReadStatus ReadWholeFile(const char* path, std::vector<unsigned char>& bytes);

// The open file's bytes from its first byte to the length it had when opened, in `bytes` (emptied
// first; left empty on failure), with the statuses of ReadWholeFile under `maxLength`.
ReadStatus ReadOpenedFile(RegularFile& file, uint64_t maxLength, std::string& bytes);

// The most a document may bring in from a local file: the HTTP layer's body cap, so that naming
// a local file reads no more than naming a web address would (and never 2 GiB or more).
size_t DocumentSizeCap();

// As ReadWholeFile, for files read whole on behalf of a document (an embedded file, a policy, a
// document or certificate named by a "file:///" address): longer than DocumentSizeCap() is
// kTooLong. Files signed or verified by reference are digested in pieces instead (FileChunks).
ReadStatus ReadDocumentFile(const char* path, std::vector<unsigned char>& bytes);

// As ReadDocumentFile, for the file `relative` names beneath the folder `folder` (the folder
// reached as its path names it): opened once, as OpenRegularBeneath opens it, no link followed
// beneath the folder and no way out of it, and those bytes read.
ReadStatus ReadDocumentFileBeneath(const char* folder, const char* relative,
                                   std::vector<unsigned char>& bytes);

}  // namespace kz4::files
