// Test helpers that lay out text.dat bytes by hand: UTF-16LE strings, each with its 16-bit zero.
#pragma once

#include <string>
#include <vector>

namespace kz4test {

std::vector<unsigned char> Utf16LeStrings(const std::vector<std::u16string>& strings);

// `count` strings, each naming its own place: "s<index>".
std::vector<std::u16string> NumberedStrings(int count);

}  // namespace kz4test
