// The program-wide language tables: for every screen text kind the list of its tables, one per
// loaded language (g_pLanguageTexts), and the tables of the current language (g_pScreenTexts).
// Tables are only ever added, never changed or freed, so a worker thread that took a table keeps
// reading valid texts across a language switch.
#pragma once

#include <array>
#include <atomic>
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

class CurrentScreenTexts {
 public:
  // The current table of a kind. Before a language is selected this is an empty table of the
  // kind (every text empty, every value 0), never a dangling reference.
  const ScreenTexts& operator[](ScreenTextKind kind) const;
  // Whether a language has been made current for the kind.
  bool IsSet(ScreenTextKind kind) const;
  void Set(ScreenTextKind kind, const ScreenTexts& table);

 private:
  // Read by worker threads while the user-interface thread switches the language.
  std::array<std::atomic<const ScreenTexts*>, kScreenTextKindCount> m_tables{};
};

extern LanguageTextLists g_pLanguageTexts;
extern CurrentScreenTexts g_pScreenTexts;
