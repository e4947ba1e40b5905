/*
 * Looks up a byte's digits by its halves, high one first: 0x3F gives index 3, then 15, so "3F" or
 * "3f".
 */
#include "HexText.h"

namespace kz4::text {

std::string HexText(std::span<const uint8_t> bytes, HexCase letters) {
  const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

}  // namespace kz4::text
