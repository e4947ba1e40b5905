// Length-prefixed UTF-16 strings for automation interfaces: the 32-bit byte length sits just
// before the characters, which are NUL-terminated.
#pragma once

#include <cstdint>
#include <string_view>

namespace kz4::win {

using BSTR = char16_t*;

// A new string holding the text, or null when memory runs out.
BSTR SysAllocString(std::u16string_view text);
// Frees a string of SysAllocString; null is ignored.
void SysFreeString(BSTR text);
// The number of characters (0 for null).
uint32_t SysStringLen(BSTR text);

}  // namespace kz4::win
