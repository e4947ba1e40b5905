// A count of the whole-text parses made by this thread, for tests that show how often an
// operation reads a document. Every parse site of the suite's libraries reports its text here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz4::xml {

// Reports a parse (DOM or SAX) of a text of the given length.
void CountPass(size_t bytes);
// The passes reported by this thread over texts of at least the length set by CountPassesFrom.
uint64_t PassesCounted();
// Counts from now on only the passes of this thread over texts of at least bytes bytes.
void CountPassesFrom(size_t bytes);

}  // namespace kz4::xml
