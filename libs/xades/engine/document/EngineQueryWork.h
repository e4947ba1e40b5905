// The work counts of the engine's path queries and canonical passes, read where the engine's own
// copy of that code keeps them: a test linking the code itself would otherwise read a count of
// its own.
#pragma once

#include <cstdint>

#include "KZ4XAdESExport.h"

namespace kz4::xades {

// The number of elements the engine's element lookups compared on this thread so far: its
// slash-path queries (KZ4XMLObject::PathElementsCompared) and its lookups by namespace and local
// name (NamedElementsCompared).
KZ4XADES_API uint64_t PathElementsCompared();

// The bytes of canonical XML the engine wrote for single elements on this thread so far
// (CanonicalNodeText): what signature parts and unsigned properties cost to canonicalise.
KZ4XADES_API uint64_t CanonicalBytesWritten();

// The signature documents the time-stamp readers and checks parsed on this thread so far
// (a walk over the archive stamps of one unchanged text parses it once).
KZ4XADES_API uint64_t StampedDocumentsParsed();

}  // namespace kz4::xades
