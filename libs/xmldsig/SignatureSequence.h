// The signatures of a document as every member counts them: the first XML-DSig Signature
// element in document order (depth first from the root element, the root included), then its
// following siblings that are XML-DSig Signature elements. Signatures elsewhere do not count.
#pragma once

#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

namespace kz4::xmldsig {

std::vector<xercesc::DOMElement*> SignatureSequence(const xercesc::DOMDocument* document);

}  // namespace kz4::xmldsig
