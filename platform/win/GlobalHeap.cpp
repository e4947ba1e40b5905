/*
 * Blocks come from calloc, and the text copies rely on its zero fill for their terminator: they
 * ask for one unit more than the text and copy just the text.
 */
#include "GlobalHeap.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kz4::win {

// calloc may return null for size 0, which a caller would take for lack of memory.
void* GlobalAlloc(size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void* GlobalFree(void* block) {
  std::free(block);
  return nullptr;
}

char* GlobalAllocText(std::string_view text) {
  auto* block = static_cast<char*>(GlobalAlloc(text.size() + 1));
  if (block != nullptr && !text.empty()) {
    std::memcpy(block, text.data(), text.size());
  }
  return block;
}

char16_t* GlobalAllocText(std::u16string_view text) {
  auto* block = static_cast<char16_t*>(GlobalAlloc((text.size() + 1) * sizeof(char16_t)));
  if (block != nullptr && !text.empty()) {
    std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  }
  return block;
}

}  // namespace kz4::win
