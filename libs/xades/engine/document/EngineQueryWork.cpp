// The engine's work counts: see EngineQueryWork.h.
#include "EngineQueryWork.h"

#include "CanonicalNodeText.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSignatureChecks.h"
#include "timestamps/StampedDocumentParse.h"

namespace kz4::xades {

uint64_t PathElementsCompared() {
  return KZ4XMLObject::PathElementsCompared() + NamedElementsCompared();
}

uint64_t CanonicalBytesWritten() { return ::CanonicalBytesWritten(); }

uint64_t StampedDocumentsParsed() { return timestamp::StampedDocumentsParsed(); }

}  // namespace kz4::xades
