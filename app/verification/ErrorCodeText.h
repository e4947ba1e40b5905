// The program's own Polish words for an engine error code, the same in every interface language.
#pragma once

#include <cstdint>
#include <string>

// The fixed text of the code; "Unknown error code" for a code without one.
std::u16string ErrorCodeText(uint32_t code);
