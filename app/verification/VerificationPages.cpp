#include "VerificationPages.h"

#include "PageRegistry.h"

void RegisterVerificationPages(PageRegistry& registry) {
  // Pages register here as they are added; until then the frame's placeholder stays.
  (void)registry;
}
