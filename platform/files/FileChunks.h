// Reads a local file piece by piece for readers that never need it whole (digests), so that a
// file of any length is read in the same small memory. Only regular files are read (see
// RegularFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "WholeFile.h"

namespace kz4::files {

// The size of each piece handed over: large enough to keep the number of reads small, small
// enough to stay in the processor's cache between the read and the use.
inline constexpr size_t kFileChunkBytes = size_t{256} << 10;

// The bound of a reader that takes a file of any length.
inline constexpr uint64_t kAnyFileLength = UINT64_MAX;

// Hands the file's bytes to `take` in order, in pieces of kFileChunkBytes (the last one shorter).
// The statuses are those of ReadWholeFile, with `maxLength` as the bound; the length is the one
// the file had when it was opened: a file that shrinks while it is read is a kShortRead (after
// part of it was handed over), and what it grows by is not read.
ReadStatus ReadFileInChunks(const char* path, uint64_t maxLength,
                            const std::function<void(const unsigned char*, size_t)>& take);

// The most a local file may hold when it is read in pieces but stands for a document that is
// elsewhere read whole (a policy digested when it is set, read whole when it is checked): the
// HTTP layer's body cap, without the 2 GiB bound of DocumentSizeCap().
uint64_t StreamedDocumentSizeCap();

}  // namespace kz4::files
