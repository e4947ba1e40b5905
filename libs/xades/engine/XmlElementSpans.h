// Where each element of an XML text stands in its bytes, so that a member can add content to one
// element and leave every other byte of the text as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
std::optional<std::vector<ElementSpan>> ScanElementSpans(std::string_view text);

}  // namespace kz4::xades
