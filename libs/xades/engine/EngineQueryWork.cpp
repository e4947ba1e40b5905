// The engine's path-query work count: see EngineQueryWork.h.
#include "EngineQueryWork.h"

#include "KZ4XMLObject.h"

namespace kz4::xades {

uint64_t PathElementsCompared() { return KZ4XMLObject::PathElementsCompared(); }

}  // namespace kz4::xades
