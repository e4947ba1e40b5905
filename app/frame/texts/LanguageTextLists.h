// The program-wide language tables: for every screen text kind the list of its tables, one per
// loaded language (g_pLanguageTexts). Tables are only ever added, never changed or freed, so a
// worker thread that took a table keeps reading valid texts across a language switch.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "ScreenTextKind.h"
#include "ScreenTexts.h"

class LanguageTextLists {
 public:
  // One table per kind, in kind order: a complete language block.
  using Block = std::array<std::unique_ptr<ScreenTexts>, kScreenTextKindCount>;

  // Appends the block's tables, each to the list of its kind.
  void AppendBlock(Block block);
  // The number of complete languages: the common length of the lists.
  int LanguageCount() const { return static_cast<int>(m_lists[0].size()); }
  // The table of a kind for a loaded language (0 <= language < LanguageCount()).
  const ScreenTexts& Table(ScreenTextKind kind, int language) const;

 private:
  std::array<std::vector<std::unique_ptr<const ScreenTexts>>, kScreenTextKindCount> m_lists;
};

extern LanguageTextLists g_pLanguageTexts;
