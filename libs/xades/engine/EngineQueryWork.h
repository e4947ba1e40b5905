// The work count of the engine's path queries, read where the engine's own copy of the query
// code keeps it: a test linking the query code itself would otherwise read a count of its own.
#pragma once

#include <cstdint>

#include "KZ4XAdESExport.h"

namespace kz4::xades {

// The number of elements the engine's slash-path queries compared on this thread so far
// (KZ4XMLObject::PathElementsCompared).
KZ4XADES_API uint64_t PathElementsCompared();

}  // namespace kz4::xades
