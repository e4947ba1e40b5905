/*
 * Each string is one malloc block: a 4-byte length, the UTF-16 units and a terminator. Callers
 * hold the address of the first unit, so reading the length and freeing both step back 4 bytes to
 * the start of the block.
 */
#include "Bstr.h"

#include <cstdlib>
#include <cstring>

namespace kz4::win {

BSTR SysAllocString(std::u16string_view text) {
  const size_t bytes = text.size() * sizeof(char16_t);
  // The prefix has 32 bits and counts bytes without the terminator: "abc" stores 6.
  if (bytes > UINT32_MAX) {
    return nullptr;
  }
  auto* block =
      static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (block == nullptr) {
    return nullptr;
  }
  const uint32_t length = static_cast<uint32_t>(bytes);
  std::memcpy(block, &length, sizeof length);
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  // An empty view may have a null data pointer, which memcpy must not be given.
  if (bytes != 0) {
    std::memcpy(chars, text.data(), bytes);
  }
  chars[text.size()] = u'\0';
  return chars;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) {
    std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
  }
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) {
    return 0;
  }
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

}  // namespace kz4::win
