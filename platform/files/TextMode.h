// Files the suite writes "in text mode" keep CR LF line ends on disk: every line feed written
// becomes CR LF, as the platform's C library does for text streams.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kz4::files {

// The text with every "\n" turned into "\r\n".
std::string ToTextMode(std::string_view text);

// Writes the text to the stream with that translation; true when everything was written.
bool WriteTextMode(std::FILE* stream, std::string_view text);

}  // namespace kz4::files
