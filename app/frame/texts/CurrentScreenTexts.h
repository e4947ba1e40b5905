// The tables of the current language, one per screen text kind (g_pScreenTexts): every screen
// reads its texts through its kind's reference here. The user-interface thread moves the
// references on a language switch while worker threads read them.
#pragma once

#include <array>
#include <atomic>

#include "ScreenTextKind.h"
#include "ScreenTexts.h"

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

extern CurrentScreenTexts g_pScreenTexts;

// While one lives, the calling thread reads g_pScreenTexts in the given loaded language instead
// of the current one: a text built under it is the same text in that language.
class ScopedTextLanguage {
 public:
  explicit ScopedTextLanguage(int language);
  ~ScopedTextLanguage();
  ScopedTextLanguage(const ScopedTextLanguage&) = delete;
  ScopedTextLanguage& operator=(const ScopedTextLanguage&) = delete;

 private:
  int m_before;
};
