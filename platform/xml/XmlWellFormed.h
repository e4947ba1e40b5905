// Whether a text is well-formed XML with well-formed namespaces, found by a SAX pass that builds
// nothing: a DOM parse that only checks costs three times as much on a large document, most of
// it spent building nodes that are thrown away.
#pragma once

#include <string_view>

namespace kz4::xml {

// True when the safe SAX2 reader (the limits of CreateSafeSax2Reader) reads the whole text with
// namespace processing and reports no error. False for a text it refuses, stops at one of its
// limits, or that makes it throw.
bool IsNamespaceWellFormed(std::string_view text);

}  // namespace kz4::xml
