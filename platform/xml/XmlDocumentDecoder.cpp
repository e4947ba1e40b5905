#include "XmlDocumentDecoder.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include "EncodingNameReading.h"
#include "XmlDocumentEncoding.h"
#include "XmlRepair.h"

namespace kz4::xml {
namespace {

// The tables are not in dispute between ICU and glibc iconv for any byte both define (a test
// compares them byte by byte). Left out on purpose: windows-1255 and windows-1258, which glibc
// reads with combining marks joined into one character and ICU does not; ISO-8859-16, which ICU
// has no table for; the multi-byte and Mac and DOS code pages, where the tables differ.
constexpr std::array<const char*, 22> kTables = {
    "US-ASCII",     "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",
    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-11",
    "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",  "windows-1250", "windows-1251", "windows-1252",
    "windows-1253", "windows-1254", "windows-1256", "windows-1257"};

constexpr char32_t kUndefined = 0xFFFFFFFF;
using Table = std::array<char32_t, 256>;

// The index of the table a declared name reads with: its own name, or another spelling that
// both readers take for that table; nothing for a name the decoder refuses.
std::optional<size_t> TableIndex(std::string_view declared) {
  const auto indexOf = [](const std::string& name) -> std::optional<size_t> {
    for (size_t k = 0; k < kTables.size(); ++k) {
      if (strcasecmp(name.c_str(), kTables[k]) == 0) {
        return k;
      }
    }
    return std::nullopt;
  };
  if (std::optional<size_t> own = indexOf(std::string(declared))) {
    return own;
  }
  const ResolvedEncoding resolved = ResolveEncodingName(declared, kTables);
  if (resolved.reading != NameReading::kSingleByte) {
    return std::nullopt;
  }
  return indexOf(resolved.table);
}

// One byte through glibc iconv: its character, or kUndefined where the table has none (or
// would give more or less than one character for it).
char32_t IconvCharacter(iconv_t converter, unsigned char byte) {
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* inAt = in;
  char* outAt = reinterpret_cast<char*>(out);
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  if (::iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) ||
      outLeft != sizeof out - 4) {
    return kUndefined;
  }
  return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

// The table of one encoding, read from glibc iconv once; every byte undefined when iconv has no
// table of that name.
Table BuildTable(const char* name) {
  Table table;
  table.fill(kUndefined);
  const std::string iconvName =
      strncasecmp(name, "windows-", 8) == 0 ? std::string("CP") + (name + 8) : std::string(name);
  const iconv_t converter = ::iconv_open("UTF-32LE", iconvName.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return table;
  }
  for (size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = IconvCharacter(converter, static_cast<unsigned char>(byte));
  }
  ::iconv_close(converter);
  // Markup is read in ASCII: a table that differs from it below 0x80 reads no document.
  for (char32_t byte = 0; byte < 0x80; ++byte) {
    if (table[byte] != byte) {
      table.fill(kUndefined);
      break;
    }
  }
  return table;
}

const Table& TableAt(size_t index) {
  static std::array<Table, kTables.size()> tables;
  static std::array<std::once_flag, kTables.size()> built;
  std::call_once(built[index], [index] { tables[index] = BuildTable(kTables[index]); });
  return tables[index];
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // The single-byte tables hold only characters of the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ByteText(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The bytes read through one single-byte table, stopped at the first byte it leaves undefined.
DecodedDocument DecodedSingleBytes(std::string_view bytes, const std::string& declared,
                                   const Table& table) {
  DecodedDocument decoded;
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (table[byte] == kUndefined) {
      decoded.refusal = " The text declares the encoding " + declared + ", but byte " +
                        ByteText(byte) + " at " + PlaceOf(text, text.size()) +
                        " is no character of that encoding.";
      return decoded;
    }
    AppendUtf8(text, table[byte]);
  }
  NameUtf8InDeclaration(text);
  decoded.utf8 = std::move(text);
  return decoded;
}

std::string RefusedEncodingReason(const std::string& declared) {
  std::string why;
  switch (ResolveEncodingName(declared, kTables).reading) {
    case NameReading::kReadersDisagree:
      why = "XML readers do not all take its bytes for the same characters";
      break;
    case NameReading::kReadAlikeNotHere:
      why = "only UTF-8, UTF-16 and single-byte encodings whose every byte all XML readers take "
            "for one character are read";
      break;
    default:
      why = "not every XML reader knows that name";
      break;
  }
  return " The text declares the encoding " + declared + ", which is not read here: " + why +
         ". Save the document in UTF-8 and declare it as "
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>.";
}

// XML 1.1 takes NEL (U+0085) and LINE SEPARATOR (U+2028) written as they stand for line
// breaks: Xerces reads either as a line feed, libxml2 (reading every version as 1.0) keeps it. A
// text of version 1.1 holding either (in UTF-8) is refused with the first one's place, else "".
std::string Xml11LineBreakRefusal(std::string_view utf8) {
  if (DeclaredVersion(utf8) != "1.1") {
    return {};
  }
  const size_t nel = utf8.find("\xC2\x85");
  const size_t separator = utf8.find("\xE2\x80\xA8");
  const size_t at = std::min(nel, separator);
  if (at == std::string_view::npos) {
    return {};
  }
  return std::string(" The text declares XML version 1.1, under which character ") +
         (at == nel ? "U+0085" : "U+2028") + " at " + PlaceOf(utf8, at) +
         " is a line break to some XML readers and a character of the text to others. Save the "
         "document as XML 1.0 (<?xml version=\"1.0\"?>).";
}

// The bytes read as characters (DecodeDocument without the check of XML 1.1 line breaks).
DecodedDocument DecodedCharacters(std::string_view bytes) {
  DecodedDocument decoded;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    decoded.utf8 = Utf16DocumentAsUtf8(bytes);
    return decoded;
  }
  // "<" in UTF-16 of either byte order: XML wants the byte-order mark in front of UTF-16 text.
  if (bytes.starts_with(std::string_view("<\0", 2)) ||
      bytes.starts_with(std::string_view("\0<", 2))) {
    decoded.refusal =
        " The text is written in UTF-16 without its byte-order mark. Save it with the mark (FF "
        "FE or FE FF in front) or in UTF-8.";
    return decoded;
  }
  if (std::string contradiction = EncodingContradiction(bytes); !contradiction.empty()) {
    decoded.refusal = std::move(contradiction);
    return decoded;
  }
  const std::string declared = DeclaredEncoding(bytes);
  if (declared.empty() || NamesUtf8(declared)) {
    decoded.refusal = UndeclaredEncodingReason(bytes);
    // Another spelling of UTF-8 is handed on under the name every reader knows.
    if (decoded.refusal.empty() && !declared.empty() &&
        strcasecmp(declared.c_str(), "UTF-8") != 0) {
      std::string text(bytes);
      NameUtf8InDeclaration(text);
      decoded.utf8 = std::move(text);
    }
    return decoded;
  }
  const std::optional<size_t> table = TableIndex(declared);
  if (!table) {
    decoded.refusal = RefusedEncodingReason(declared);
    return decoded;
  }
  return DecodedSingleBytes(bytes, declared, TableAt(*table));
}

}  // namespace

DecodedDocument DecodeDocument(std::string_view bytes) {
  DecodedDocument decoded = DecodedCharacters(bytes);
  if (decoded.refusal.empty()) {
    decoded.refusal = Xml11LineBreakRefusal(decoded.utf8 ? std::string_view(*decoded.utf8) : bytes);
    if (!decoded.refusal.empty()) {
      decoded.utf8.reset();
    }
  }
  return decoded;
}

DocumentUtf8 DecodeToUtf8(std::string_view bytes) {
  DecodedDocument decoded = DecodeDocument(bytes);
  DocumentUtf8 result;
  if (!decoded.refusal.empty()) {
    result.refusal = std::move(decoded.refusal);
    return result;
  }
  if (!decoded.utf8 && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))) {
    result.refusal = " The text begins with the byte-order mark of UTF-16, but is no well-formed "
                     "document in UTF-16.";
    return result;
  }
  result.text = decoded.utf8 ? std::move(*decoded.utf8) : std::string(bytes);
  if (const size_t zero = result.text.find('\0'); zero != std::string::npos) {
    result.refusal = " The text holds a zero byte at " + PlaceOf(result.text, zero) +
                     ", which is no character of an XML document (a document in UTF-16 begins "
                     "with its byte-order mark).";
    result.text.clear();
  }
  return result;
}

std::string Utf16InMemoryRefusal(std::string_view text) {
  if (!text.starts_with("\xFF\xFE") && !text.starts_with("\xFE\xFF")) {
    return {};
  }
  return " The text begins with the byte-order mark of UTF-16, but a text handed over in memory "
         "ends at its first zero byte, and UTF-16 text holds zero bytes. Hand the document over "
         "as a file or in base64, or save it in UTF-8.";
}

std::span<const char* const> SingleByteEncodings() { return kTables; }

std::optional<char32_t> SingleByteCharacter(std::string_view encoding, unsigned char byte) {
  const std::optional<size_t> table = TableIndex(encoding);
  if (!table || TableAt(*table)[byte] == kUndefined) {
    return std::nullopt;
  }
  return TableAt(*table)[byte];
}

}  // namespace kz4::xml
