// Checks on how the program registers its pages, shared by the page tests.
#pragma once

#include <memory>

#include "KorvandelPage.h"
#include "PageRegistry.h"
#include "ProgramPages.h"

namespace frametest {

// True when the program's pages make a `Page` for that dialog id, placed on the settings frame.
template <class Page>
bool ProgramRegistersOnSettingsFrame(int dialogId, PageHost& host) {
  PageRegistry registry;
  RegisterProgramPages(registry);
  const PageRegistry::Entry* entry = registry.Find(dialogId);
  if (entry == nullptr || entry->placement != PagePlacement::SettingsFrame) {
    return false;
  }
  std::unique_ptr<KorvandelPage> page(entry->factory(host, nullptr));
  return dynamic_cast<Page*>(page.get()) != nullptr;
}

}  // namespace frametest
