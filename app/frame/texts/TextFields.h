// How the strings of text.dat become entry fields: the line-break escapes and the decimal values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz4::texts {

// Replaces every "\r\n" (backslash, r, backslash, n) with CR LF, then every "\R\N" the same way;
// mixed case and lone escapes stay as written.
void ApplyLineBreakEscapes(std::u16string& text);

// The decimal number at the start of a value string: leading white space skipped, an optional
// sign, digits up to the first other character; 0 without digits; clamped to the 32-bit range.
int32_t ParseTextValue(std::u16string_view text);

}  // namespace kz4::texts
