// Bytes written as hexadecimal digits, two per byte, in the letter case the caller's format uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kz4::text {

enum class HexCase { kUpper, kLower };

// "0A1B..." (kUpper) or "0a1b..." (kLower); empty for no bytes.
std::string HexText(std::span<const uint8_t> bytes, HexCase letters);

}  // namespace kz4::text
