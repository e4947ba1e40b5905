// Result blocks handed to callers that free them later with GlobalFree, possibly from another
// library: one process-wide allocator on both sides.
#pragma once

#include <cstddef>
#include <string_view>

namespace kz4::win {

// A zeroed block of the given size (at least one byte), or null when memory runs out.
void* GlobalAlloc(size_t size);
// Frees a block of GlobalAlloc; null is ignored. Returns null, as the platform's function does.
void* GlobalFree(void* block);

// A NUL-terminated copy of the text in a new block (the caller frees it with GlobalFree).
char* GlobalAllocText(std::string_view text);
// A NUL-terminated copy of the UTF-16 text in a new block.
char16_t* GlobalAllocText(std::u16string_view text);

}  // namespace kz4::win
