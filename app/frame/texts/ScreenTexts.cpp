/*
 * Sizes a kind's table once from the layout table, then sorts each incoming string into an entry's
 * field by its position.
 */
#include "ScreenTexts.h"

#include "ScreenTextKinds.h"
#include "TextFields.h"

using kz4::texts::kFieldsPerEntry;

ScreenTexts::ScreenTexts(ScreenTextKind kind)
    : m_kind(kind), m_entries(static_cast<size_t>(kz4::texts::KindInfo(kind).entries)) {}

void ScreenTexts::SetField(int position, std::u16string field) {
  if (position < 0 || position >= EntryCount() * kFieldsPerEntry) {
    return;
  }
  // Position 7, for example, is entry 2 with remainder 1, so its string is parsed into that
  // entry's value.
  TextEntry& entry = m_entries[static_cast<size_t>(position / kFieldsPerEntry)];
  switch (position % kFieldsPerEntry) {
    case 0:
      entry.text = std::move(field);
      break;
    case 1:
      entry.value = kz4::texts::ParseTextValue(field);
      break;
    default:
      entry.secondText = std::move(field);
      break;
  }
}
