// The texts of one screen text kind in one language: exactly as many entries as the kind has,
// filled while text.dat is loaded and never changed afterwards.
#pragma once

#include <string>
#include <vector>

#include "ScreenTextKind.h"
#include "TextEntry.h"

class ScreenTexts {
 public:
  // A table of the kind's entries, every text empty and every value 0.
  explicit ScreenTexts(ScreenTextKind kind);

  // Stores the string at position `position` of the kind's range into entry position / 3: its
  // text, value (read as a decimal number) or second text by position % 3. A position outside
  // the range is ignored.
  void SetField(int position, std::u16string field);

  ScreenTextKind Kind() const { return m_kind; }
  // Entry n of the table; the kind fixes how many there are.
  const TextEntry& operator[](int n) const { return m_entries[static_cast<size_t>(n)]; }
  int EntryCount() const { return static_cast<int>(m_entries.size()); }

 private:
  ScreenTextKind m_kind;
  std::vector<TextEntry> m_entries;
};
