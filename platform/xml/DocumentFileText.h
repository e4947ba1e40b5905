// A document read from a local file for a load or a signature: a file in UTF-16 with its
// byte-order mark is read as UTF-16 while it is read (its bytes never held whole, so that only the
// text it makes is bound), any other file is read whole. Either text then goes through
// DecodeDocument, which reads the UTF-8 of a UTF-16 file as it stands. The download cap of the
// HTTP layer is no bound here: it bounds what a web address may bring in, not a file the user
// names.
#pragma once

#include <string>

#include "WholeFile.h"

namespace kz4::xml {

struct DocumentFileText {
  kz4::files::ReadStatus status = kz4::files::ReadStatus::kOk;
  // For a UTF-16 file its characters in UTF-8, its declaration naming UTF-8 (what DecodeDocument
  // makes of the bytes before its checks of the characters), else the file's bytes as they stand;
  // empty on failure.
  std::string text;
};

// The file at `path`, opened once as RegularFile opens it and read once; a UTF-16 file that
// DecodeDocument would leave to the parser (bytes that are no UTF-16 or no well-formed XML) is
// handed out as its bytes, read again from the same open file. The text held is bound by
// kz4::files::kWholeFileBound (kTooLong beyond it).
DocumentFileText ReadDocumentFileText(const char* path);

}  // namespace kz4::xml
