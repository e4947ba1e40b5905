#include "CurrentScreenTexts.h"

#include <memory>

CurrentScreenTexts g_pScreenTexts;

namespace {

size_t Index(ScreenTextKind kind) { return static_cast<size_t>(kind); }

const ScreenTexts& EmptyTable(ScreenTextKind kind) {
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
  const ScreenTexts* table = m_tables[Index(kind)].load(std::memory_order_acquire);
  return table != nullptr ? *table : EmptyTable(kind);
}

bool CurrentScreenTexts::IsSet(ScreenTextKind kind) const {
  return m_tables[Index(kind)].load(std::memory_order_acquire) != nullptr;
}

void CurrentScreenTexts::Set(ScreenTextKind kind, const ScreenTexts& table) {
  m_tables[Index(kind)].store(&table, std::memory_order_release);
}
