/*
 * Keeps the kinds' lists equally long, so one language index fits them all.
 */
#include "LanguageTextLists.h"

LanguageTextLists g_pLanguageTexts;

void LanguageTextLists::AppendBlock(Block block) {
  for (size_t k = 0; k < block.size(); ++k) {
    m_lists[k].push_back(std::move(block[k]));
  }
}

const ScreenTexts& LanguageTextLists::Table(ScreenTextKind kind, int language) const {
  // at() throws for an unloaded language.
  return *m_lists[static_cast<size_t>(kind)].at(static_cast<size_t>(language));
}

