// Heap copies of NUL-terminated texts for the exported records that own a char* text.
#pragma once

#include <cstring>

namespace kz4::core {

// A new[] copy of the text (release with delete[]), or null for null.
inline char* DuplicateText(const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace kz4::core
