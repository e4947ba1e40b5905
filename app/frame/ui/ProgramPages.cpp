/*
 * Ties each page key to a factory and to the frame the page appears in, either the page frame or
 * the settings frame. A factory receives the page host and the parent widget and returns a new
 * page made with that parent. The placeholders and the about page ignore the host, while the
 * settings pages take it in their constructors.
 */
#include "ProgramPages.h"

#include "CPropageConfHistry.h"
#include "CPropageConfSign.h"
#include "CPropageConfTSA.h"
#include "CPropageConfVerify.h"
#include "CPropertyAbout.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"

namespace {

// The entry number is captured by value, because the returned factory is stored and called after
// this function has ended.
PageRegistry::Factory Placeholder(int headerEntry) {
  return [headerEntry](PageHost&, QWidget* parent) -> KorvandelPage* {
    return new PlaceholderPage(parent, headerEntry);
  };
}

}  // namespace

void RegisterProgramPages(PageRegistry& registry) {
  // The first two keys share header entry 1, so their placeholders are built alike and differ just
  // by key.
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
  registry.Register(kPageConfHistry, PagePlacement::SettingsFrame,
                    [](PageHost& host, QWidget* parent) -> KorvandelPage* {
                      return new CPropageConfHistry(host, parent);
                    });
  registry.Register(kPageConfVerify, PagePlacement::SettingsFrame,
                    [](PageHost& host, QWidget* parent) -> KorvandelPage* {
                      return new CPropageConfVerify(host, parent);
                    });
}
