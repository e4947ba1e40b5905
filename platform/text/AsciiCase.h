// Letter case of ASCII text only (a to z), as address schemes and names are compared.
#pragma once

#include <string>
#include <string_view>

namespace kz4::text {

// True when the text begins with the prefix, comparing the letters A to Z without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The text with A to Z turned into a to z; every other byte kept.
std::string ToLowerAscii(std::string_view text);

// The text with a to z turned into A to Z; every other byte kept.
std::string ToUpperAscii(std::string_view text);

}  // namespace kz4::text
