// Same-document references ("#name") name an element by its "Id", "id" or xml:id attribute. The parser
// knows no attribute types without a schema, so before a verification the attributes of those
// names are declared IDs, but only when their value occurs once in the document: with two
// elements of the same Id a signature could cover one while a reader takes the other, so such a
// reference stays unresolved and the signature cannot be verified. The same holds for attributes
// an internal DTD subset declares of type ID and for xml:id (an ID by its own Recommendation, as
// other XML tools read it): a value repeated among any of them is no ID at all.
// Elements are counted, not attributes: one element that carries the value as both xml:id and Id
// is one element. xml-security-c marks each Object's Id as an ID again while it loads a
// signature, whatever was withdrawn: a reference to a value that two elements carry is refused
// by AmbiguousReference after the load, by the count taken before it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>

class DSIGReferenceList;

namespace kz4::xmldsig {

// The values withdrawn, each with the number of elements that carry it.
using AmbiguousIds = std::map<std::u16string, size_t>;

AmbiguousIds DeclareUniqueIds(xercesc::DOMDocument* document);

// The ID a same-document URI names: "#name", or "#xpointer(id('name'" (or with double quotes)
// up to the quote that closes the ID, whatever follows it; nothing for any other URI.
std::optional<std::u16string> NamedId(const XMLCh* uri);

// For the first reference of the list (manifests' references too) whose URI names one of the
// values withdrawn: why it is refused, naming the URI and the number of elements; else nothing.
std::optional<std::string> AmbiguousReference(const AmbiguousIds& ambiguous,
                                              const DSIGReferenceList* references);

}  // namespace kz4::xmldsig
