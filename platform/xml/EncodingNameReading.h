// How the XML readers of the suite read a declared encoding name: libxml2 (and xmlsec1 over it),
// which takes glibc iconv's table of the name and ICU's where iconv knows none, and Xerces, which
// takes its own transcoders and ICU's. The libraries are asked; no list of spellings is kept.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kz4::xml {

// What the readers make of one declared name.
enum class NameReading {
  kUtf8,                // both read it as UTF-8
  kSingleByte,          // both read it as one of the accepted single-byte tables
  kUnknownToAReader,    // one of them does not know the name
  kReadAlikeNotHere,    // both know it and read bytes alike, but it is no accepted table
  kReadersDisagree,     // both know it and take a byte for different characters
};

struct ResolvedEncoding {
  NameReading reading = NameReading::kUnknownToAReader;
  // For kSingleByte: the accepted table's own name, as `accepted` gave it.
  std::string table;
};

// The reading of `declared` by both readers. `accepted` names the single-byte tables the decoder
// reads, each by a name glibc iconv, ICU and Xerces all know; a declared name resolves to one
// when libxml2's reading of it is that table's, byte for byte, and Xerces reads every byte the
// table defines as that character.
ResolvedEncoding ResolveEncodingName(std::string_view declared,
                                     std::span<const char* const> accepted);

// Whether both readers read the name as UTF-8.
bool NamesUtf8(std::string_view declared);

}  // namespace kz4::xml
