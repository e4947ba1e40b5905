// The encoding a document is written in, as the readers of the suite need it: a document in
// UTF-16 with its byte-order mark handed on as the same characters in UTF-8, and the wording of a
// refusal for a text that declares no encoding yet is not UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz4::xml {

// The value of the encoding declaration in the text's XML declaration, as written; "" when the
// text has no XML declaration or its declaration names no encoding.
std::string DeclaredEncoding(std::string_view text);

// The value of the version in the text's XML declaration, as written; "" when it has none.
std::string DeclaredVersion(std::string_view text);

// Writes "UTF-8" over the value of the text's encoding declaration, if it has one.
void NameUtf8InDeclaration(std::string& text);

// A document that begins with the byte-order mark of UTF-16 (FF FE or FE FF), as the same
// document in UTF-8, its encoding declaration (if any) naming UTF-8. Nothing for bytes without
// that mark, and for a text the reader refuses as it stands: bytes that are no UTF-16, a mark
// that contradicts the declaration, or text that is no well-formed XML.
std::optional<std::string> Utf16DocumentAsUtf8(std::string_view bytes);

// The offset of the first byte of the text that begins no UTF-8 character (a byte-order mark
// EF BB BF in front counts as one), nothing when the whole text is UTF-8.
std::optional<size_t> FirstByteOutsideUtf8(std::string_view text);

// The bytes and the declaration of a text that does not begin with a UTF-16 byte-order mark
// contradict each other when the declaration names an encoding of 16 or 32 bits (UTF-16, UCS-2,
// UTF-32, UCS-4 and their variants) over text written in 8-bit bytes, or when a UTF-8
// byte-order mark stands in front of a declaration that names another encoding. XML takes
// neither, though the reader passes over the first: " The text declares the encoding X, but
// ..." for the refusal, else "".
std::string EncodingContradiction(std::string_view text);

// For a text the reader refused: when it declares no encoding (or UTF-8) and still holds a byte
// that is no UTF-8, " The text is not UTF-8: byte 0xNN at line L, column C. ..." with the advice
// to declare the encoding the text is written in; else "".
std::string UndeclaredEncodingReason(std::string_view text);

}  // namespace kz4::xml
