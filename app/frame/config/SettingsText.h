// Small readings shared by the settings loaders.
#pragma once

#include <string>
#include <string_view>

// The decimal number at the start of the text (after blanks, with an optional sign), as the C
// library's atoi reads it; 0 for a text that is no number, the nearest int beyond its range.
int DecimalValue(std::string_view text);

// "1" for a non-zero value, else "0".
inline const char* FlagText(int value) { return value != 0 ? "1" : "0"; }
