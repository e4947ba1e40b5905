#include "XmlDocumentEncoding.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "EncodingNameReading.h"
#include "Utf.h"
#include "XmlRepair.h"
#include "XmlWellFormed.h"

namespace kz4::xml {
namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The place of a pseudo-attribute's value (name "encoding" or "version") inside the XML
// declaration at the text's start (behind a UTF-8 byte-order mark): offset and length of the
// value between its quotes; nothing when there is none.
std::optional<std::pair<size_t, size_t>> DeclarationValue(std::string_view whole,
                                                          std::string_view name) {
  const size_t mark = whole.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view text = whole.substr(mark);
  if (!text.starts_with("<?xml") || text.size() < 6 || !IsXmlBlank(text[5])) {
    return std::nullopt;
  }
  const size_t end = text.find("?>");
  const std::string_view declaration = text.substr(0, end);
  size_t at = declaration.find(name);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  at += name.size();
  while (at < declaration.size() && IsXmlBlank(declaration[at])) {
    ++at;
  }
  if (at >= declaration.size() || declaration[at] != '=') {
    return std::nullopt;
  }
  ++at;
  while (at < declaration.size() && IsXmlBlank(declaration[at])) {
    ++at;
  }
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
    return std::nullopt;
  }
  const size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return std::make_pair(mark + at + 1, close - at - 1);
}

std::optional<std::pair<size_t, size_t>> EncodingValue(std::string_view whole) {
  return DeclarationValue(whole, "encoding");
}

// The number of bytes of the UTF-8 character at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing beyond U+10FFFF); 0 when the bytes there begin none.
size_t Utf8CharacterLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned lead = byte(0);
  const auto follows = [&](size_t i, unsigned low, unsigned high) {
    return byte(i) >= low && byte(i) <= high;
  };
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return follows(1, 0x80, 0xBF) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string DeclaredEncoding(std::string_view text) {
  const std::optional<std::pair<size_t, size_t>> value = EncodingValue(text);
  return value ? std::string(text.substr(value->first, value->second)) : std::string();
}

std::string DeclaredVersion(std::string_view text) {
  const std::optional<std::pair<size_t, size_t>> value = DeclarationValue(text, "version");
  return value ? std::string(text.substr(value->first, value->second)) : std::string();
}

void NameUtf8InDeclaration(std::string& text) {
  if (const std::optional<std::pair<size_t, size_t>> value = EncodingValue(text)) {
    text.replace(value->first, value->second, "UTF-8");
  }
}

std::optional<std::string> Utf16DocumentAsUtf8(std::string_view bytes) {
  const bool littleEndian = bytes.starts_with("\xFF\xFE");
  if ((!littleEndian && !bytes.starts_with("\xFE\xFF")) || bytes.size() % 2 != 0) {
    return std::nullopt;
  }
  // The reader checks the mark against the declaration and reads the text as XML first.
  if (!IsNamespaceWellFormed(bytes)) {
    return std::nullopt;
  }
  std::u16string units;
  units.reserve(bytes.size() / 2 - 1);
  for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    units.push_back(
        static_cast<char16_t>(littleEndian ? first | (second << 8) : (first << 8) | second));
  }
  std::string text;
  if (!kz4::text::Utf16ToUtf8(units, text)) {
    return std::nullopt;
  }
  NameUtf8InDeclaration(text);
  return text;
}

std::optional<size_t> FirstByteOutsideUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // Most of a document is ASCII: eight bytes without their high bit are eight characters.
    for (uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
      std::memcpy(&word, text.data() + at, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) {
        break;
      }
    }
    if (at >= text.size()) {
      break;
    }
    const size_t length = Utf8CharacterLength(text, at);
    if (length == 0) {
      return at;
    }
    at += length;
  }
  return std::nullopt;
}

std::string EncodingContradiction(std::string_view text) {
  const std::string declared = DeclaredEncoding(text);
  if (declared.empty() || text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    return {};
  }
  const auto names = [&](const char* family) {
    return strncasecmp(declared.c_str(), family, std::strlen(family)) == 0;
  };
  if (names("UTF-16") || names("UTF-32") || names("UCS-2") || names("UCS-4") ||
      names("ISO-10646-UCS") || names("UTF16") || names("UTF32")) {
    return " The text declares the encoding " + declared + ", but is written in 8-bit bytes.";
  }
  if (text.starts_with("\xEF\xBB\xBF") && !NamesUtf8(declared)) {
    return " The text declares the encoding " + declared +
           ", but begins with the byte-order "
           "mark of UTF-8.";
  }
  return {};
}

std::string UndeclaredEncodingReason(std::string_view text) {
  const std::string declared = DeclaredEncoding(text);
  if (!declared.empty() && !NamesUtf8(declared)) {
    return {};
  }
  const std::optional<size_t> at = FirstByteOutsideUtf8(text);
  if (!at) {
    return {};
  }
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[*at]));
  return std::string(" The text is not UTF-8: byte ") + byte + " at " + PlaceOf(text, *at) +
         " begins no UTF-8 character. A document in another encoding must name it in its XML "
         "declaration, for example <?xml version=\"1.0\" encoding=\"windows-1250\"?>.";
}

}  // namespace kz4::xml
