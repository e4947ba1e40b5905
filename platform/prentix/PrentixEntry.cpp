// The print library's entry, as the program loads it by name: the document's path and the
// footer, both UTF-16 with a terminator; 0 when printed, a negative PrintResult otherwise. No
// exception leaves the library.
#include "DocumentPrinting.h"
#include "PrintResult.h"

extern "C" __attribute__((visibility("default"))) int KZ4DocPrint(const char16_t* documentPath,
                                                                   const char16_t* footer) {
  if (documentPath == nullptr) {
    return kNoDocument;
  }
  try {
    return PrintDocumentWithFooter(documentPath, footer != nullptr ? footer : u"");
  } catch (...) {
    return kInternalError;
  }
}
