#include "DocumentFileText.h"

#include <new>
#include <optional>

#include "RegularFile.h"
#include "Utf16FileStream.h"
#include "XmlDocumentEncoding.h"
#include "XmlWellFormed.h"

namespace kz4::xml {
namespace {

using kz4::files::ReadStatus;

// True when the file begins with the byte-order mark of UTF-16 and holds whole units, as
// DecodeDocument takes a text for UTF-16.
bool IsUtf16File(kz4::files::RegularFile& file) {
  unsigned char mark[2] = {};
  if (file.Length() % 2 != 0 || file.Read(mark, 1) != 1 || file.Read(mark + 1, 1) != 1) {
    return false;
  }
  return (mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF);
}

// The UTF-16 file decoded in the reader's one pass over it, as Utf16DocumentAsUtf8 decodes the
// bytes; nothing where it would give nothing, with `status` set where the file itself failed.
std::optional<std::string> DecodedUtf16(kz4::files::RegularFile& file, ReadStatus& status) {
  // Every unit makes at least one byte of UTF-8 (a surrogate pair four).
  if ((file.Length() - 2) / 2 > kz4::files::kWholeFileBound) {
    status = ReadStatus::kTooLong;
    return std::nullopt;
  }
  Utf16FileStream stream(file, static_cast<size_t>(kz4::files::kWholeFileBound));
  const bool wellFormed = IsNamespaceWellFormed(stream, static_cast<size_t>(file.Length()));
  const bool whole = stream.Finish();
  if (stream.TooLong()) {
    status = ReadStatus::kTooLong;
  } else if (stream.ShortRead()) {
    status = ReadStatus::kShortRead;
  }
  if (!wellFormed || !whole) {
    return std::nullopt;
  }
  std::string text = stream.TakeText();
  NameUtf8InDeclaration(text);
  return text;
}

}  // namespace

DocumentFileText ReadDocumentFileText(const char* path) try {
  DocumentFileText read;
  kz4::files::RegularFile file(path);
  if (file.IsOpen() && file.Length() > 0 && IsUtf16File(file)) {
    if (std::optional<std::string> text = DecodedUtf16(file, read.status)) {
      read.text = std::move(*text);
      return read;
    }
    if (read.status != ReadStatus::kOk) {
      return read;
    }
  }
  read.status = kz4::files::ReadOpenedFile(file, kz4::files::kWholeFileBound, read.text);
  return read;
} catch (const std::bad_alloc&) {
  DocumentFileText failed;
  failed.status = ReadStatus::kFailed;
  return failed;
}

}  // namespace kz4::xml
