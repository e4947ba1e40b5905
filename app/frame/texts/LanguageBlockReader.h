// Reads the bytes of text.dat into language tables: UTF-16LE strings, each ended by a 16-bit zero
// that starts at an even offset, 1818 strings to a language block.
#pragma once

#include <span>

#include "LanguageTextLists.h"

namespace kz4::texts {

// Appends one table per kind for every complete block of `bytes` to `lists` and returns how many
// blocks that was. A block cut short, an unfinished last string and an odd last byte are dropped.
int AppendLanguageBlocks(std::span<const unsigned char> bytes, LanguageTextLists& lists);

}  // namespace kz4::texts
