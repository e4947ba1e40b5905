// Text whose encoding is not recorded: UTF-8 when the bytes are valid UTF-8, else Windows-1250,
// the code page of files and names written on Polish Windows.
#pragma once

#include <string>
#include <string_view>

namespace kz4::text {

std::u16string Utf8OrCp1250ToUtf16(std::string_view bytes);

}  // namespace kz4::text
