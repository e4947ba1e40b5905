/*
 * Walks a Xerces DOM tree to one starting Signature, then along that element's sibling chain,
 * gathering the matches. Next steps the search from the root element, and IsSignature tests each
 * node in both loops. The pointers returned still belong to the document and must not outlive it.
 */
#include "SignatureSequence.h"

#include <algorithm>
#include <string_view>

#include "XmlUris.h"

namespace kz4::xmldsig {
namespace {

// Xerces hands out UTF-16; the namespace is ASCII, so unit by unit compares it.
bool IsXmlDsigNamespace(std::u16string_view uri) {
  const std::string_view dsig = kz4::uri::kXmlDsig;
  // The four-iterator form compares lengths too, so a URI that merely begins with the namespace
  // does not match.
  return std::equal(uri.begin(), uri.end(), dsig.begin(), dsig.end(),
                    [](char16_t unit, char ascii) { return unit == static_cast<unsigned char>(ascii); });
}

bool IsSignature(const xercesc::DOMNode* node) {
  if (node == nullptr || node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE ||
      node->getNamespaceURI() == nullptr || node->getLocalName() == nullptr) {
    return false;
  }
  return IsXmlDsigNamespace(node->getNamespaceURI()) &&
         std::u16string_view(node->getLocalName()) == u"Signature";
}

// Depth first, without recursion: the next node after this one in document order.
const xercesc::DOMNode* Next(const xercesc::DOMNode* node, const xercesc::DOMNode* root) {
  if (node->getFirstChild() != nullptr) {
    return node->getFirstChild();
  }
  // The climb ends at root, so comments or processing instructions after the root element are not
  // visited.
  for (; node != nullptr && node != root; node = node->getParentNode()) {
    if (node->getNextSibling() != nullptr) {
      return node->getNextSibling();
    }
  }
  return nullptr;
}

}  // namespace

std::vector<xercesc::DOMElement*> SignatureSequence(const xercesc::DOMDocument* document) {
  std::vector<xercesc::DOMElement*> signatures;
  const xercesc::DOMElement* root =
      document != nullptr ? document->getDocumentElement() : nullptr;
  const xercesc::DOMNode* first = root;
  while (first != nullptr && !IsSignature(first)) {
    first = Next(first, root);
  }
  // Siblings include text nodes, which IsSignature rejects by type. Without a first Signature the
  // loop is skipped and the result is empty.
  for (const xercesc::DOMNode* node = first; node != nullptr; node = node->getNextSibling()) {
    if (IsSignature(node)) {
      signatures.push_back(const_cast<xercesc::DOMElement*>(
          static_cast<const xercesc::DOMElement*>(node)));
    }
  }
  return signatures;
}

}  // namespace kz4::xmldsig
