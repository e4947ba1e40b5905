/*
 * Keeps page entries in a map by dialog id, so a pointer from Find survives registrations of other
 * ids.
 */
#include "PageRegistry.h"

void PageRegistry::Register(int dialogId, PagePlacement placement, Factory factory) {
  m_entries[dialogId] = Entry{placement, std::move(factory)};
}

const PageRegistry::Entry* PageRegistry::Find(int dialogId) const {
  const auto found = m_entries.find(dialogId);
  return found == m_entries.end() ? nullptr : &found->second;
}
