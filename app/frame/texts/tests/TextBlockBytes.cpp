/*
 * Lays strings out as text.dat bytes, low byte before high, and makes numbered strings whose text
 * gives away their place.
 */
#include "TextBlockBytes.h"

namespace kz4test {

std::vector<unsigned char> Utf16LeStrings(const std::vector<std::u16string>& strings) {
  std::vector<unsigned char> bytes;
  for (const std::u16string& s : strings) {
    for (const char16_t unit : s) {
      bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
      bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    // The terminator follows an empty string too, so its place in the block is kept.
    bytes.push_back(0);
    bytes.push_back(0);
  }
  return bytes;
}

std::vector<std::u16string> NumberedStrings(int count) {
  std::vector<std::u16string> strings;
  for (int i = 0; i < count; ++i) {
    const std::string number = "s" + std::to_string(i);
    strings.emplace_back(number.begin(), number.end());
  }
  return strings;
}

}  // namespace kz4test
