// printf-style formatting into a std::string, for the members that take a format and arguments.
#pragma once

#include <cstdarg>
#include <string>

namespace kz4::text {

// Formats the arguments; false (and the text left empty) when the format cannot be applied.
bool FormatV(std::string& out, const char* format, va_list args);

}  // namespace kz4::text
