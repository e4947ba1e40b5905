// Builds the bytes of text.dat from the text source: eight blocks of 1818 UTF-16LE strings, each
// ended by a 16-bit zero; fillers and the block's last string are empty. The tools' section
// follows (ToolTextKinds.h).
#pragma once

#include <vector>

#include "TextSource.h"

namespace kz4::texts {

std::vector<unsigned char> BuildTextDat(const TextSource& source);

}  // namespace kz4::texts
