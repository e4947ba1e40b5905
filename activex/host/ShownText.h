// Texts from outside (a page, a certificate) as the user's question shows them: each is one line
// that reads as it is stored, so that no character in it can start another line, turn the text
// around or hide what follows it.
#pragma once

#include <string>
#include <string_view>

namespace kz4::webhost {

// A document's source: every byte outside printable ASCII (a blank, a line or paragraph
// separator, a direction mark, a look-alike of '/') percent-encoded, as a web address is sent.
std::string PrintableAscii(std::string_view source);

// A name (UTF-8) with its letters kept in every script, and each character that would draw
// nothing of its own percent-encoded byte by byte as PrintableAscii does: controls (a line break,
// a tab), format characters (direction overrides and isolates such as U+202E and U+2066, zero-width
// marks), line and paragraph separators (U+2028, U+2029), and bytes that are no UTF-8.
std::string PrintableName(std::string_view name);

}  // namespace kz4::webhost
