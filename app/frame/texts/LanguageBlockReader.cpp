/*
 * Cuts the bytes into zero-ended strings and files each by its position in the block.
 * KindAtPosition names the table and field; at kBlockEndPosition the finished block moves into the
 * lists and a new one begins. Strings at other positions are dropped.
 */
#include "LanguageBlockReader.h"

#include <string>

#include "ScreenTextKinds.h"
#include "TextFields.h"

namespace kz4::texts {
namespace {

LanguageTextLists::Block NewBlock() {
  LanguageTextLists::Block block;
  for (size_t k = 0; k < block.size(); ++k) {
    block[k] = std::make_unique<ScreenTexts>(static_cast<ScreenTextKind>(k));
  }
  return block;
}

}  // namespace

int AppendLanguageBlocks(std::span<const unsigned char> bytes, LanguageTextLists& lists) {
  int appended = 0;
  LanguageTextLists::Block block = NewBlock();
  int position = 0;
  std::u16string current;
  // Whole code units only: a trailing odd byte never completes one.
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    // Low byte first, whatever the host's byte order: 41 01 gives 0x0141.
    const char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    ApplyLineBreakEscapes(current);
    if (const auto place = KindAtPosition(position)) {
      block[static_cast<size_t>(place->kind)]->SetField(place->offset, std::move(current));
    } else if (position == kBlockEndPosition) {
      lists.AppendBlock(std::move(block));
      ++appended;
      block = NewBlock();
      // The increment below turns this into 0, the next block's first string.
      position = -1;
    }
    ++position;
    current.clear();
  }
  return appended;
}

}  // namespace kz4::texts
