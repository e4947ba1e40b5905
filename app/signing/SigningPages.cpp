/*
 * Gives the page registry one factory for each of three signing pages. A factory allocates a new
 * page from the host and parent it receives and captures nothing.
 */
#include "SigningPages.h"

#include "CPropertyAdvSign.h"
#include "CPropertyEasy.h"
#include "CPropertyEasyAppend.h"
#include "PageRegistry.h"

void RegisterSigningPages(PageRegistry& registry) {
  // The return type is spelled out because a deduced one would be a pointer to the concrete page
  // class.
  registry.Register(kPageEasy, PagePlacement::PageFrame, [](PageHost& host, QWidget* parent) -> KorvandelPage* {
    return new CPropertyEasy(host, parent);
  });
  registry.Register(kPageAdvSign, PagePlacement::PageFrame, [](PageHost& host, QWidget* parent) -> KorvandelPage* {
    return new CPropertyAdvSign(host, parent);
  });
  registry.Register(kPageEasyAppend, PagePlacement::PageFrame,
                    [](PageHost& host, QWidget* parent) -> KorvandelPage* {
                      return new CPropertyEasyAppend(host, parent);
                    });
}
