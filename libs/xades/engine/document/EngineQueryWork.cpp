// The engine's work counts: see EngineQueryWork.h.
#include "EngineQueryWork.h"

#include "CanonicalNodeText.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSignatureChecks.h"

namespace kz4::xades {

uint64_t PathElementsCompared() {
  return KZ4XMLObject::PathElementsCompared() + NamedElementsCompared();
}

uint64_t CanonicalBytesWritten() { return ::CanonicalBytesWritten(); }

}  // namespace kz4::xades
