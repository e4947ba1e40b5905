#include "RefusedXmlDocument.h"

#include <cctype>
#include <string>
#include <vector>

#include "Utf.h"
#include "WholeFile.h"

namespace {

// The text opens with markup: after an optional UTF-8 byte order mark and white space, a '<'.
bool OpensWithMarkup(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '<';
}

// The reader names an entity it found no declaration of: "entity 'nbsp' not found" in text,
// "attribute 'a' refers to unknown entity 'nbsp'" in an attribute value.
bool NamesUndeclaredEntity(std::u16string_view reason) {
  return (reason.find(u"entity '") != std::u16string_view::npos &&
          reason.find(u"' not found") != std::u16string_view::npos) ||
         reason.find(u"unknown entity '") != std::u16string_view::npos;
}

// The XML declaration at the start of the text names an encoding other than UTF-8, in which the
// reader read the bytes.
bool DeclaresOtherEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) {
    return false;
  }
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  const size_t at = declaration.find("encoding");
  const size_t open = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos || open == std::string_view::npos) {
    return false;
  }
  const size_t close = declaration.find(declaration[open], open + 1);
  std::string name(declaration.substr(open + 1, close == std::string_view::npos ? 0 : close - open - 1));
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name != "utf-8" && name != "utf8";
}

}  // namespace

std::optional<RefusedXmlDocument> RefusedXmlDocument::Of(const std::u16string& path,
                                                         std::u16string_view readerReason) {
  std::vector<unsigned char> bytes;
  if (kz4::files::ReadDocumentFile(kz4::text::ToUtf8(path).c_str(), bytes) !=
      kz4::files::ReadStatus::kOk) {
    return std::nullopt;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!OpensWithMarkup(text)) {
    return std::nullopt;
  }
  if (NamesUndeclaredEntity(readerReason)) {
    return RefusedXmlDocument(Remedy::kDeclareEntity);
  }
  // A reader that finds no encoding declaration reads UTF-8: bytes that are not UTF-8, read as
  // UTF-8, need the declaration of the encoding they are in, or to be saved as UTF-8.
  std::u16string decoded;
  if (!DeclaresOtherEncoding(text) && !kz4::text::Utf8ToUtf16(text, decoded)) {
    return RefusedXmlDocument(Remedy::kDeclareEncoding);
  }
  return RefusedXmlDocument(Remedy::kNone);
}
