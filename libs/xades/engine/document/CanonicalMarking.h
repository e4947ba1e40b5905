// The records of text-level canonicalisation for a text that is digested as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KZ4XAdESExport.h"
#include "common/CanonicalMark.h"

// Appends to marks the records that KZ4XAdES::CanonicalStart would make for text (no document
// type declaration, no element recording), with the same numbers, without writing the marked
// text; answers the number of marks made.
KZ4XADES_API int32_t AppendCanonicalMarks(const std::string& text, std::vector<CanonicalMark>& marks);
