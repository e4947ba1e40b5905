// Whether a text is well-formed XML with well-formed namespaces, found by a SAX pass that builds
// nothing: a DOM parse that only checks costs three times as much on a large document, most of
// it spent building nodes that are thrown away.
#pragma once

#include <cstddef>
#include <string_view>
#include <xercesc/sax/InputSource.hpp>

namespace kz4::xml {

// True when the safe SAX2 reader (the limits of CreateSafeSax2Reader) reads the whole text with
// namespace processing and reports no error. False for a text it refuses, stops at one of its
// limits, or that makes it throw.
bool IsNamespaceWellFormed(std::string_view text);

// The same for the text the source serves (`bytes` long, for the pass count).
bool IsNamespaceWellFormed(const xercesc::InputSource& source, size_t bytes);

}  // namespace kz4::xml
