/*
 * Supplies the registry with a factory that builds the verification page.
 */
#include "VerificationPages.h"

#include "CPropertyEasyVerify.h"
#include "PageRegistry.h"

// The factory captures nothing, so it can outlive this call.
void RegisterVerificationPages(PageRegistry& registry) {
  registry.Register(kPageEasyVerify, PagePlacement::PageFrame, [](PageHost& host, QWidget* parent) -> KorvandelPage* {
    return new CPropertyEasyVerify(host, parent);
  });
}
