// The repair pass for document text the parser refuses: every byte it may refuse outside tags
// and inside quoted attribute values is hidden behind a marker "SR<n>ER" unique in the text, the
// result is parsed, and the bytes are put back into the attribute values and text nodes of the
// tree. KZ4XML and KZ4XMLObject both repair this way; they differ in tab, LF and CR, and
// KZ4XMLObject first leaves the markup characters to the parser and says when it needed them
// hidden.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace kz4::xml {

// Whether tab, line feed and carriage return are copied as they are or hidden like any other
// control byte.
enum class LineBreaks { kKeep, kHide };

// Whether the markup characters '&', '<' and '>' are hidden like the other bytes, or left to the
// parser, which then reads them as markup: a text whose reading needs them hidden is no XML.
enum class MarkupCharacters { kHide, kKeep };

// Empties both lists, then copies the text from the first '<' through the last '>' into `out`,
// tracking tags and their quoted values. In element content and in quoted values a byte below
// 0x20 (tab, LF, CR as `lineBreaks` says), above 0x7F, '%', or one of '&', '<', '>' (as `markup`
// says) is replaced by the next free marker: numbers count from 1 and skip those whose marker
// the text already holds. Entry k of `bytes` is the byte behind entry k of `markers`. False, with
// `out` and the lists empty, when the text has no '<' before its last '>'. Linear in the text's
// length.
bool HideRefusedBytes(std::string_view text, LineBreaks lineBreaks, MarkupCharacters markup,
                      std::string& out, std::vector<unsigned char>& bytes,
                      std::vector<std::string>& markers);

// Where the repair pass takes a markup character of the text as text: the offset of the first
// '&', '<' or '>' it hides that XML does not allow where it stands ('<' in a value, '&' that
// begins no reference, '>' behind "]]" in content), else of the first one it hides at all;
// nothing when it hides none.
std::optional<size_t> MarkupTakenAsText(std::string_view text);

// What a refusal adds to its reason for a markup character at `at`: " The text holds "<c>" at
// line L, column C, where XML takes it only escaped.", or "" for no place.
std::string MarkupReason(std::string_view text, std::optional<size_t> at);

// The place of an offset of the text as an editor shows it: "line L, column C", both counted
// from 1, a line ending at LF, CR LF or CR, a column one character (UTF-8 sequence) wide.
std::string PlaceOf(std::string_view text, size_t offset);

// Walks below `node` (not the node itself) in document order while markers are pending: in each
// element's attribute values and in each text node, every pending marker's first occurrence
// becomes its byte, as narrow text, and the pair leaves both lists; a changed value is written
// back. Comments, CDATA sections and processing instructions are not searched. Iterative, and
// linear in the size of the values it reads.
void RestoreHiddenBytes(xercesc::DOMNode* node, std::vector<unsigned char>& bytes,
                        std::vector<std::string>& markers);

}  // namespace kz4::xml
