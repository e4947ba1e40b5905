// The one reading of a document's bytes as characters: the encoding its byte-order mark or
// declaration names, read only where every reader of XML in use (ICU's tables, read by Xerces,
// and glibc iconv's, read by libxml2 and xmlsec1) takes each byte for the same character, and
// stopped at a byte that table leaves undefined rather than read as a substitute.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kz4::xml {

// What DecodeDocument made of a document's bytes.
struct DecodedDocument {
  // The same characters in UTF-8, the declaration naming UTF-8, for bytes in another encoding;
  // nothing when the bytes are read as they stand (UTF-8) or are refused.
  std::optional<std::string> utf8;
  // Why the bytes are no document this suite reads, as a sentence that begins with a blank (the
  // encoding and what to do, or the byte and its place); "" when they are read.
  std::string refusal;
};

// The document's bytes read in their encoding: UTF-16 with its byte-order mark, UTF-8 (declared
// or not), US-ASCII and the single-byte encodings of SingleByteEncodings(). Any other declared
// name is refused with the advice to save the document in UTF-8; a byte outside the encoding's
// table is refused with its place, and so is a line break of XML 1.1 (NEL or LINE SEPARATOR) in a
// text of that version, which not every reader takes for one. Bytes with a UTF-16 mark that do
// not read as UTF-16 XML are left to the parser, which names its own reason.
DecodedDocument DecodeDocument(std::string_view bytes);

// A document's characters in UTF-8, as every parse of them here must read them: DecodeDocument's
// text, or the bytes as they stand where they are UTF-8.
struct DocumentUtf8 {
  std::string text;
  // DecodeDocument's refusal, or the place of a zero byte; "" when the text is read.
  std::string refusal;
};

// The bytes through DecodeDocument, and refused where its text holds a zero byte: no character
// of an XML document, and the one sign by which a parser that guesses the encoding from the
// first bytes would read 8-bit text as UTF-16 or UCS-4 units. Bytes with the mark of UTF-16 that
// DecodeDocument leaves to the parser are refused as no UTF-16 document. Parse the text with the encoding
// given as UTF-8 (never guessed again from the bytes).
DocumentUtf8 DecodeToUtf8(std::string_view bytes);

// For a text handed over in memory, which ends at its first zero byte: when it begins with the
// byte-order mark of UTF-16, the refusal that says why no UTF-16 document can come so (a sentence
// that begins with a blank, as DecodeDocument's); "" for any other text.
std::string Utf16InMemoryRefusal(std::string_view text);

// The names of the single-byte encodings DecodeDocument reads (US-ASCII, the ISO-8859 parts and
// windows-125x code pages whose defined bytes ICU and glibc iconv read alike).
std::span<const char* const> SingleByteEncodings();

// The character the decoder's table of a single-byte encoding gives a byte; nothing for a byte
// it leaves undefined or an encoding it does not read.
std::optional<char32_t> SingleByteCharacter(std::string_view encoding, unsigned char byte);

}  // namespace kz4::xml
