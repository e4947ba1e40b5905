#include "ProgramPages.h"

#include "CPropageConfSign.h"
#include "CPropageConfTSA.h"
#include "CPropertyAbout.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "SettingsHeadingStrip.h"
#include "SettingsPlaceholderPage.h"

namespace {

PageRegistry::Factory Placeholder(int headerEntry) {
  return [headerEntry](PageHost&, QWidget* parent) -> KorvandelPage* {
    return new PlaceholderPage(parent, headerEntry);
  };
}

}  // namespace

void RegisterProgramPages(PageRegistry& registry) {
  registry.Register(kPageEasy, PagePlacement::PageFrame, Placeholder(1));
  registry.Register(kPageAdvSign, PagePlacement::PageFrame, Placeholder(1));
  registry.Register(kPageEasyVerify, PagePlacement::PageFrame, Placeholder(3));
  registry.Register(kPageEasyAppend, PagePlacement::PageFrame, Placeholder(5));
  registry.Register(kPageAbout, PagePlacement::PageFrame,
                    [](PageHost&, QWidget* parent) -> KorvandelPage* { return new CPropertyAbout(parent); });
  registry.Register(kPageConfSign, PagePlacement::SettingsFrame,
                    [](PageHost& host, QWidget* parent) -> KorvandelPage* {
                      return new CPropageConfSign(host, parent);
                    });
  registry.Register(kPageConfTSA, PagePlacement::SettingsFrame,
                    [](PageHost& host, QWidget* parent) -> KorvandelPage* {
                      return new CPropageConfTSA(host, parent);
                    });
  // The history page is not part of the program yet: its heading shows the placeholder.
  registry.Register(kPageConfHistry, PagePlacement::SettingsFrame, SettingsPlaceholderPage::Factory(kHeadingHistory));
}
