// What a Reference to a document outside the signature digests: the document's octets taken
// through the Reference's transforms. The verifier and the archive time stamp's input both take
// an outside document's data through here, so a stamp covers exactly what the digest holds.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace kz4::xades {

// The Transform elements of the Reference's Transforms children of the XML-DSig namespace, in
// document order.
std::vector<xercesc::DOMNode*> ReferenceTransforms(const xercesc::DOMNode* reference);

// The first transform of the Reference that does not apply to octets (only the base64 transform
// does: the others take a node set, which an outside document's octets are not); null when
// there is none.
const xercesc::DOMNode* TransformNotOnOctets(const xercesc::DOMNode* reference);

// The octets the Reference's digest is made over, given the outside document's octets: each
// base64 transform decodes them in turn; the octets as they stand when it names none. Nothing
// when a transform does not apply to octets or the octets do not decode.
std::optional<std::string> OutsideReferenceOctets(const xercesc::DOMNode* reference,
                                                  std::string octets);

}  // namespace kz4::xades
