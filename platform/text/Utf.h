// Narrow text is UTF-8 throughout (it stands for the thread's ANSI code page); wide text is
// UTF-16. These are the one place where the two meet.
#pragma once

#include <string>
#include <string_view>

namespace kz4::text {

// Strict conversions: a surrogate pair becomes one four-byte sequence; an unpaired surrogate, or
// a UTF-8 sequence that is malformed, overlong or encodes a surrogate, fails the whole call and
// leaves the output empty.
bool Utf16ToUtf8(std::u16string_view in, std::string& out);
bool Utf8ToUtf16(std::string_view in, std::u16string& out);

// Convenience forms that give the empty text on failure.
std::string ToUtf8(std::u16string_view in);
std::u16string ToUtf16(std::string_view in);

// Lenient conversions for text that must pass whatever it holds: a byte or unit that starts no
// valid character becomes U+FFFD.
std::u16string ToUtf16Lenient(std::string_view in);
std::string ToUtf8Lenient(std::u16string_view in);

// Length of a NUL-terminated UTF-16 text (0 for null).
size_t Utf16Length(const char16_t* text);

// Number of UTF-8 bytes the code unit sequence starting at in[i] needs, and how many units it
// takes (1 or 2); 0 bytes for an unpaired surrogate.
struct Utf16Unit {
  size_t utf8Bytes;
  size_t units;
};
Utf16Unit MeasureUtf16At(std::u16string_view in, size_t i);

// Writes the character starting at in[i] (as measured) into out, which holds enough room.
void EncodeUtf8At(std::u16string_view in, size_t i, char* out);

}  // namespace kz4::text
