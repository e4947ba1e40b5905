/*
 * Resolves a text kind to a table: first the calling thread's own language if that is loaded, then
 * the table given to Set, then an empty one. Set stores only the address, so a table must outlive
 * its use here. Its release store pairs with the acquire loads, so a reader that sees the pointer
 * also sees the filled table.
 */
#include "CurrentScreenTexts.h"

#include <memory>

#include "LanguageTextLists.h"

CurrentScreenTexts g_pScreenTexts;

namespace {

size_t Index(ScreenTextKind kind) { return static_cast<size_t>(kind); }

// The language a ScopedTextLanguage set on this thread; -1: the current one.
thread_local int t_textLanguage = -1;

const ScreenTexts& EmptyTable(ScreenTextKind kind) {
  // Built once, on first use; other threads arriving meanwhile wait for it.
  static const auto tables = [] {
    std::array<std::unique_ptr<const ScreenTexts>, kScreenTextKindCount> all;
    for (size_t k = 0; k < all.size(); ++k) {
      all[k] = std::make_unique<const ScreenTexts>(static_cast<ScreenTextKind>(k));
    }
    return all;
  }();
  return *tables[Index(kind)];
}

}  // namespace

const ScreenTexts& CurrentScreenTexts::operator[](ScreenTextKind kind) const {
  if (t_textLanguage >= 0 && t_textLanguage < g_pLanguageTexts.LanguageCount()) {
    return g_pLanguageTexts.Table(kind, t_textLanguage);
  }
  const ScreenTexts* table = m_tables[Index(kind)].load(std::memory_order_acquire);
  return table != nullptr ? *table : EmptyTable(kind);
}

bool CurrentScreenTexts::IsSet(ScreenTextKind kind) const {
  return m_tables[Index(kind)].load(std::memory_order_acquire) != nullptr;
}

void CurrentScreenTexts::Set(ScreenTextKind kind, const ScreenTexts& table) {
  m_tables[Index(kind)].store(&table, std::memory_order_release);
}

ScopedTextLanguage::ScopedTextLanguage(int language) : m_before(t_textLanguage) {
  t_textLanguage = language;
}

// Restoring the earlier value rather than -1 lets scopes nest.
ScopedTextLanguage::~ScopedTextLanguage() { t_textLanguage = m_before; }
