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

// The first transform of the Reference that is not carried out over an outside document; null
// when there is none. The base64 transform decodes octets; a canonicalisation (Canonical XML or
// Exclusive Canonical XML, with or without comments) reads them into the node set of the whole
// document and writes its canonical octets. The others (the enveloped signature, XPath, XPath
// Filter 2.0, XSLT, Canonical XML 1.1, ...) are not.
const xercesc::DOMNode* TransformNotOnOutsideDocument(const xercesc::DOMNode* reference);

// The octets the Reference's digest is made over, given the outside document's octets: each of
// its transforms in turn takes the octets the one before it gave; the octets as they stand when
// it names none. Nothing when a transform is not carried out over an outside document, the
// octets do not decode, or they are not the well-formed document a canonicalisation reads (the
// document decoder's reason in refusalOut, when given, for a document it refuses).
std::optional<std::string> OutsideReferenceOctets(const xercesc::DOMNode* reference,
                                                  std::string octets,
                                                  std::string* refusalOut = nullptr);

// The octets the transforms behind the Reference's first base64 transform make of the octets it
// decoded (a same-document reference's element text): each takes the octets the one before it
// gave, a canonicalisation reading them as a whole document (XML-DSig 4.3.3.2: octets followed
// by a node-set transform are parsed); the octets as they stand when none follows. Nothing when
// one of them is not carried out over octets or the octets are no document it reads (the
// decoder's reason in refusalOut, when given, for one it refuses).
std::optional<std::string> OctetsAfterBase64(const xercesc::DOMNode* reference, std::string octets,
                                             std::string* refusalOut = nullptr);

}  // namespace kz4::xades
