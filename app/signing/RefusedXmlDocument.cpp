#include "RefusedXmlDocument.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "Utf.h"
#include "WholeFile.h"

namespace {

// The text is UTF-16, as XML readers tell it: by its byte order mark or by its first character
// '<'. Little-endian or big-endian, nothing for 8-bit text.
std::optional<bool> Utf16LittleEndian(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with(std::string_view("<\0", 2))) {
    return true;
  }
  if (bytes.starts_with("\xFE\xFF") || bytes.starts_with(std::string_view("\0<", 2))) {
    return false;
  }
  return std::nullopt;
}

// The start of the text in one byte a character: UTF-16 with characters beyond ASCII as 0x80,
// UTF-8 without its byte order mark, any other text as it is; at most `length` characters.
std::string NarrowStart(std::string_view bytes, size_t length = 64) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kUtf8Mark)) {
    bytes.remove_prefix(kUtf8Mark.size());
  }
  const std::optional<bool> little = Utf16LittleEndian(bytes);
  if (!little) {
    return std::string(bytes.substr(0, length));
  }
  if (bytes[0] != '<' && bytes[1] != '<') {
    bytes.remove_prefix(2);  // the byte order mark
  }
  std::string start;
  for (size_t at = 0; at + 1 < bytes.size() && start.size() < length; at += 2) {
    const char low = *little ? bytes[at] : bytes[at + 1];
    const char high = *little ? bytes[at + 1] : bytes[at];
    start += high == 0 && static_cast<unsigned char>(low) < 0x80 ? low : '\x80';
  }
  return start;
}

// The text opens with markup: after white space, a '<' that opens a declaration, a comment, a
// document type or an element (a name follows), as an XML document's first character does.
bool OpensWithMarkup(std::string_view bytes) {
  const std::string start = NarrowStart(bytes);
  const size_t first = start.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || start[first] != '<' || first + 1 >= start.size()) {
    return false;
  }
  const unsigned char next = static_cast<unsigned char>(start[first + 1]);
  return next == '?' || next == '!' || next == '_' || next == ':' || std::isalpha(next) != 0 || next >= 0x80;
}

// The text is an HTML page: its document type or an element near its start is "html" in any
// case, and it does not name the XHTML namespace (an XHTML page is meant as XML).
bool OpensAsHtml(std::string_view bytes) {
  constexpr size_t kLooked = 1024;
  std::string start = NarrowStart(bytes, kLooked);
  for (char& c : start) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (start.find("http://www.w3.org/1999/xhtml") != std::string::npos) {
    return false;
  }
  for (const std::string_view opening : {std::string_view("<!doctype html"), std::string_view("<html")}) {
    const size_t at = start.find(opening);
    const size_t after = at + opening.size();
    if (at != std::string::npos &&
        (after == start.size() || std::string_view(" \t\r\n>/").find(start[after]) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

// The reader names an entity it found no declaration of: "entity 'nbsp' not found" in text,
// "attribute 'a' refers to unknown entity 'nbsp'" in an attribute value.
bool NamesUndeclaredEntity(std::u16string_view reason) {
  return (reason.find(u"entity '") != std::u16string_view::npos &&
          reason.find(u"' not found") != std::u16string_view::npos) ||
         reason.find(u"unknown entity '") != std::u16string_view::npos;
}

// The decoder names a byte the declared encoding has no character for: the file is in another
// encoding than it declares.
bool NamesUndefinedByte(std::u16string_view reason) {
  return reason.find(u"declares the encoding") != std::u16string_view::npos &&
         reason.find(u"byte 0x") != std::u16string_view::npos;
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
  // A byte the declared encoding does not define: the declaration is wrong, or the file is to be
  // saved as UTF-8.
  if (NamesUndefinedByte(readerReason)) {
    return RefusedXmlDocument(Remedy::kDeclareEncoding);
  }
  // UTF-16 is read as such, declared or not, once its byte order mark says so.
  if (Utf16LittleEndian(text) && !text.starts_with("\xFF\xFE") && !text.starts_with("\xFE\xFF")) {
    return RefusedXmlDocument(Remedy::kSaveWithMark);
  }
  // An HTML page is no XML document, whatever its bytes: the advice is about its markup.
  const Remedy otherwise = OpensAsHtml(text) ? Remedy::kHtml : Remedy::kNone;
  if (Utf16LittleEndian(text)) {
    return RefusedXmlDocument(otherwise);
  }
  // A reader that finds no encoding declaration reads UTF-8: bytes that are not UTF-8, read as
  // UTF-8, need the declaration of the encoding they are in, or to be saved as UTF-8.
  std::u16string decoded;
  if (!DeclaresOtherEncoding(text) && !kz4::text::Utf8ToUtf16(text, decoded)) {
    return RefusedXmlDocument(Remedy::kDeclareEncoding);
  }
  return RefusedXmlDocument(otherwise);
}
