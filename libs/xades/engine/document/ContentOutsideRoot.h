// Whether a document text holds more than its root element: XML allows only blanks, comments
// and processing instructions (in front also the XML declaration and a document type
// declaration) outside it. A parser that drops the rest would sign and verify a text whose
// readers show what no digest covers.
#pragma once

#include <string_view>

#include "KZ4XAdESExport.h"

namespace kz4::xades {

// True when text, before or behind its root element, holds anything else: character data, a
// reference, a lone "<", a second element. A text whose prolog or root cannot be read at all is
// left to the parser (false).
KZ4XADES_API bool ContentOutsideRoot(std::string_view text);

// What a refusal of such a text says, behind the name of the call that refused it.
inline constexpr char kContentOutsideRootText[] =
    " - content outside the root element: only comments, processing instructions and blanks may "
    "stand there(3)";

}  // namespace kz4::xades
