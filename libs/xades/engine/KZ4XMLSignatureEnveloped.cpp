// The enveloped reference of the selected signature: the document without the Signature element
// (and without the elements an XPath filter names), as Canonical XML without comments writes
// it, digested and compared.
#include <string>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "CanonicalTextForm.h"
#include "KZ4XML.h"
#include "KZ4XMLSignature.h"
#include "KZ4XMLSignatureChecks.h"
#include "XmlText.h"

using xercesc::DOMNode;

namespace {

constexpr char kAncestorFilter[] = "not(ancestor-or-self::";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The element name of a filter "not(ancestor-or-self::NAME)"; empty for any other expression,
// which filters nothing.
std::string FilteredName(const std::string& xpath) {
  const std::string expression = Trim(xpath);
  const size_t prefixLength = sizeof(kAncestorFilter) - 1;
  if (!expression.starts_with(kAncestorFilter) || expression.size() <= prefixLength + 1 ||
      expression.back() != ')') {
    return {};
  }
  return Trim(expression.substr(prefixLength, expression.size() - prefixLength - 1));
}

// Moves the prefixed namespace declarations and xml: attributes of the root's descendants onto
// the root, where the root has none of that name or one of the same value; a different binding
// stays where it is. False when there was nothing to move (the second form is then the first).
bool LiftDeclarationsToRoot(xercesc::DOMDocument* document) {
  xercesc::DOMElement* root = document == nullptr ? nullptr : document->getDocumentElement();
  if (root == nullptr) {
    return false;
  }
  bool moved = false;
  std::vector<xercesc::DOMElement*> pending;
  for (DOMNode* child = root->getLastChild(); child != nullptr; child = child->getPreviousSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      pending.push_back(static_cast<xercesc::DOMElement*>(child));
    }
  }
  while (!pending.empty()) {
    xercesc::DOMElement* element = pending.back();
    pending.pop_back();
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = attributes->getLength(); i-- > 0;) {
      auto* attribute = static_cast<xercesc::DOMAttr*>(attributes->item(i));
      const std::string name = kz4::xml::FromXml(attribute->getName());
      if (!name.starts_with("xmlns:") && !name.starts_with("xml:")) {
        continue;
      }
      const xercesc::DOMAttr* onRoot =
          root->getAttributeNodeNS(attribute->getNamespaceURI(), attribute->getLocalName());
      if (onRoot != nullptr && !xercesc::XMLString::equals(onRoot->getValue(), attribute->getValue())) {
        continue;
      }
      if (onRoot == nullptr) {
        root->setAttributeNS(attribute->getNamespaceURI(), attribute->getName(),
                             attribute->getValue());
      }
      element->removeAttributeNode(attribute)->release();
      moved = true;
    }
    for (DOMNode* child = element->getLastChild(); child != nullptr;
         child = child->getPreviousSibling()) {
      if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
        pending.push_back(static_cast<xercesc::DOMElement*>(child));
      }
    }
  }
  return moved;
}

}  // namespace

void KZ4XMLSignature::RemoveFilteredChildren(const std::string& xpath) {
  const std::string filtered = FilteredName(xpath);
  if (document == nullptr || filtered.empty()) {
    return;
  }
  KZ4XMLObject view;
  view.setDoc(document);
  // "." is the document element: its children of that name go, nested ones stay.
  const std::string path = "./" + filtered;
  while (view.delElement(path.c_str(), 0) == 0) {
  }
}

int32_t KZ4XMLSignature::VerifyEnvelopedReference(std::vector<unsigned char> expectedDigest,
                                                  const std::string& xpath) {
  if (document == nullptr || signatureNode == nullptr) {
    return kEnvelopedNoSignature;
  }
  DOMNode* parent = signatureNode->getParentNode();
  if (parent == nullptr) {
    return kEnvelopedNoParent;
  }
  if (parent->getNodeType() != DOMNode::ELEMENT_NODE) {
    // The signature is the document element: without it no document is left to digest.
    return kEnvelopedNoText;
  }
  parent->removeChild(signatureNode);

  RemoveFilteredChildren(xpath);
  KZ4XMLObject view;
  view.setDoc(document);

  // The document read once more from its text, as the signing side reads it before it digests,
  // then Canonical XML of it with declarations where they stand; comments out, processing
  // instructions kept.
  KZ4XMLObject reread;
  const std::string serialised = view.getXml();
  if (serialised.empty() || reread.setXml(serialised.c_str(), true) < 0) {
    return kEnvelopedNoText;
  }
  std::string text;
  KZ4XML serialiser;
  if (ReserialiseCanonically(serialiser, reread.getXml(), false, true, false, true, true, text) !=
      0) {
    return kEnvelopedNoText;
  }
  StripXmlDeclaration(text);
  PutCanonicalMarksBack(replacementList, text);
  if (text.empty()) {
    return kEnvelopedNoText;
  }
  // The second form a signer may have digested: the document's canonical text with the
  // declarations and xml: attributes of its descendants on the root element, as older signers
  // of this family wrote it.
  std::string hoisted;
  if (KZ4XMLObject lifted; lifted.setXml(serialised.c_str(), true) >= 0 &&
                           LiftDeclarationsToRoot(lifted.getDocument())) {
    KZ4XML liftedSerialiser;
    if (ReserialiseCanonically(liftedSerialiser, lifted.getXml(), false, true, false, true, true,
                               hoisted) == 0) {
      StripXmlDeclaration(hoisted);
    } else {
      hoisted.clear();
    }
  }

  const std::vector<unsigned char> digest =
      DigestLike(expectedDigest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (digest.empty()) {
    return kEnvelopedDigestUnavailable;
  }
  if (digest.size() != expectedDigest.size()) {
    return kEnvelopedDigestLength;
  }
  if (digest == expectedDigest) {
    return kEnvelopedMatches;
  }
  const std::vector<unsigned char> hoistedDigest = DigestLike(
      expectedDigest, reinterpret_cast<const unsigned char*>(hoisted.data()), hoisted.size());
  return !hoisted.empty() && hoistedDigest == expectedDigest ? kEnvelopedMatches
                                                            : kEnvelopedDigestMismatch;
}
