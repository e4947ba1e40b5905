// Where each element of an XML text stands in its bytes, so that a member can add content to one
// element and leave every other byte of the text as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KZ4XAdESExport.h"

namespace kz4::xades {

// One element: its qualified name and its byte positions in the text.
struct ElementSpan {
  std::string name;
  size_t begin = 0;        // the "<" of the start tag
  size_t startTagEnd = 0;  // just after the start tag's ">"
  size_t endTagBegin = 0;  // the "<" of the end tag; startTagEnd for an empty-element tag
  size_t end = 0;          // just after the element
  bool emptyTag = false;   // written as <name .../>
};

// The elements of the text in document order (the order a DOM lists them in), skipping
// comments, CDATA sections, processing instructions and the document type declaration.
// Nothing when the tags do not nest or a construct is not closed.
KZ4XADES_API std::optional<std::vector<ElementSpan>> ScanElementSpans(std::string_view text);

// What a walk over the tags of a text tells its caller: each start tag as it is met (its name
// lies in the text, depth 0 for the root element), each element once its end is known (after
// everything inside it), in the walk's order.
struct ElementWalker {
  std::function<void(std::string_view name, size_t begin, size_t startTagEnd, size_t depth)> opened;
  std::function<void(std::string_view name, const ElementSpan& span, size_t depth)> closed;
};

// Walks the tags of text as ScanElementSpans reads them (the span handed to closed carries no
// name: the name is the view beside it). False when the tags do not nest or a construct is not
// closed; the walker may have been called for part of the text then.
KZ4XADES_API bool WalkElementSpans(std::string_view text, const ElementWalker& walker);

// Just after the ">" that closes the markup opened at position, quoted values skipped; a "<!"
// declaration is read as MarkupDeclarationEnd reads it (its internal subset as XML's grammar
// has it). npos when it is not closed.
KZ4XADES_API size_t MarkupEnd(std::string_view text, size_t position);

// Just after the terminator that follows position; npos when it is missing.
KZ4XADES_API size_t AfterTerminator(std::string_view text, size_t position,
                                     std::string_view terminator);

}  // namespace kz4::xades
