// The XPointer forms of a same-document reference that XML-DSig recommends, read as the plain
// forms they stand for: "#xpointer(/)" the whole document as "" selects it, "#xpointer(id('ID'))"
// (either quote) the element as "#ID" selects it, under the same rule of one element for one Id.
#pragma once

#include <string>
#include <string_view>

namespace kz4::xades {

// The plain URI the Reference's URI stands for; any other URI as it is.
std::string SameDocumentUri(std::string_view uri);

// Whether the URI is one of the two XPointer forms, whose node sets keep comments.
bool IsXPointerUri(std::string_view uri);

}  // namespace kz4::xades
