/*
 * Keeps each built text as a row with one column per language and translates by searching those
 * rows for the text itself. Callers hold plain strings, with no key to the row they came from.
 */
#include "TextsInEveryLanguage.h"

#include <algorithm>

#include "CurrentScreenTexts.h"
#include "LanguageTextLists.h"

std::u16string TextsInEveryLanguage::Keep(const std::function<std::u16string()>& build) {
  std::vector<std::u16string> row;
  for (int language = 0; language < g_pLanguageTexts.LanguageCount(); ++language) {
    const ScopedTextLanguage in(language);
    row.push_back(build());
  }
  std::u16string current = build();
  if (!current.empty()) {
    m_kept.push_back(std::move(row));
  }
  return current;
}

std::u16string TextsInEveryLanguage::InLanguage(const std::u16string& text, int language) const {
  if (text.empty() || language < 0) {
    return text;
  }
  // The search covers all columns, so a text already translated can be translated again. If two
  // rows share a wording, the one kept first decides.
  for (const std::vector<std::u16string>& row : m_kept) {
    if (static_cast<size_t>(language) < row.size() &&
        std::find(row.begin(), row.end(), text) != row.end()) {
      return row[static_cast<size_t>(language)];
    }
  }
  return text;
}

void TextsInEveryLanguage::PutInLanguage(std::vector<std::u16string>& texts, int language) const {
  for (std::u16string& text : texts) {
    PutInLanguage(text, language);
  }
}

void TextsInEveryLanguage::PutInLanguage(std::u16string& text, int language) const {
  text = InLanguage(text, language);
}
