// Where each screen text kind lies in a language block of text.dat, how many entries it has, and
// which of its entries the screens built so far read. The loader, the text.dat generator and the
// tests all take the layout from here.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "ScreenTextKind.h"

namespace kz4::texts {

// A language block holds this many strings; the last one only ends the block.
inline constexpr int kStringsPerBlock = 1818;
inline constexpr int kBlockEndPosition = kStringsPerBlock - 1;
// Strings per entry: text, value, second text.
inline constexpr int kFieldsPerEntry = 3;
// Blocks of text.dat, in language order (0 Polish, 1 Russian, 2 English, 3 French, 4 German,
// 5 Bulgarian, 6 Italian, 7 Spanish).
inline constexpr int kLanguageCount = 8;

struct ScreenTextKindInfo {
  ScreenTextKind kind;
  std::string_view name;  // the enumerator's name, as the text source names the kind
  int entries;
  int firstTriple;  // entry j is triple firstTriple + j of the block
  // Entries that a built screen reads: each must have a text in every language.
  std::span<const int> readEntries;

  int FirstPosition() const { return firstTriple * kFieldsPerEntry; }
  int PositionCount() const { return entries * kFieldsPerEntry; }
};

// All kinds in kind order.
std::span<const ScreenTextKindInfo> ScreenTextKinds();
const ScreenTextKindInfo& KindInfo(ScreenTextKind kind);
std::optional<ScreenTextKind> KindByName(std::string_view name);

// The kind whose range holds a string position of a block, and the position inside that range;
// nothing for fillers and for the block's end.
struct KindPosition {
  ScreenTextKind kind;
  int offset;
};
std::optional<KindPosition> KindAtPosition(int position);

}  // namespace kz4::texts
