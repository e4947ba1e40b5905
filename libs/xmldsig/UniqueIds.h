// Same-document references ("#name") name an element by its "Id", "id" or xml:id attribute. The parser
// knows no attribute types without a schema, so before a verification the attributes of those
// names are declared IDs, but only when their value occurs once in the document: with two
// elements of the same Id a signature could cover one while a reader takes the other, so such a
// reference stays unresolved and the signature cannot be verified. The same holds for attributes
// an internal DTD subset declares of type ID and for xml:id (an ID by its own Recommendation, as
// other XML tools read it): a value repeated among any of them is no ID at all.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>

namespace kz4::xmldsig {

void DeclareUniqueIds(xercesc::DOMDocument* document);

}  // namespace kz4::xmldsig
