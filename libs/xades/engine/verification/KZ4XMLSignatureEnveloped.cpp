// The enveloped reference of the selected signature: the document without the Signature element
// (and without the elements an XPath filter names), as Canonical XML without comments writes
// it (or the exclusive canonicalisation the Reference names), digested and compared.
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

#include "common/IncrementalDigest.h"
#include "document/CanonicalNodeText.h"
#include "CanonicalTextForm.h"
#include "KZ4XML.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "common/XmlDsigAlgorithms.h"
#include "document/XmlDeclarationStrip.h"
#include "XmlText.h"
#include "XmlUris.h"

using xercesc::DOMNode;

namespace {

// The XPath element of the signature's SignedInfo whose text is the filter expression, read
// whole or as its first text piece as the reference reader takes it (the first XPath element of
// SignedInfo when none has that text); null when there is none. Only SignedInfo is searched: an
// XPath element anywhere else in the signature is covered by no digest, and its namespace
// declarations must not say what the filter names.
const DOMNode* FilterElement(const DOMNode* signature, const std::string& xpath) {
  const DOMNode* signedInfo = FirstChildNamed(signature, "SignedInfo");
  const DOMNode* first = nullptr;
  std::vector<const DOMNode*> pending;
  if (signedInfo != nullptr) {
    pending.push_back(signedInfo);
  }
  while (!pending.empty()) {
    const DOMNode* node = pending.back();
    pending.pop_back();
    if (node->getNodeType() == DOMNode::ELEMENT_NODE && LocalNameOf(node) == "XPath") {
      const DOMNode* text = node->getFirstChild();
      while (text != nullptr && text->getNodeType() != DOMNode::TEXT_NODE) {
        text = text->getNextSibling();
      }
      if (kz4::xml::FromXml(node->getTextContent()) == xpath ||
          (text != nullptr && kz4::xml::FromXml(text->getNodeValue()) == xpath)) {
        return node;
      }
      first = first == nullptr ? node : first;
    }
    for (const DOMNode* child = node->getLastChild(); child != nullptr;
         child = child->getPreviousSibling()) {
      pending.push_back(child);
    }
  }
  return first;
}

// The element the filter "not(ancestor-or-self::NAME)" names, as XPath reads NAME: its prefix
// bound by the declarations in scope at the XPath element, no prefix meaning no namespace.
// False when the prefix is bound to nothing there (XPath cannot evaluate the expression).
bool ResolveFilter(const DOMNode* filterElement, const std::string& name,
                   KZ4XMLSignature::EnvelopedFilter& out) {
  const size_t colon = name.find(':');
  out.localName = colon == std::string::npos ? name : name.substr(colon + 1);
  out.namespaceUri.clear();
  if (colon == std::string::npos) {
    return true;
  }
  const XMLCh* uri =
      filterElement == nullptr
          ? nullptr
          : filterElement->lookupNamespaceURI(kz4::xml::ToXml(name.substr(0, colon)).c_str());
  if (uri == nullptr) {
    return false;
  }
  out.namespaceUri = kz4::xml::FromXml(uri);
  return !out.namespaceUri.empty();
}

// Moves the prefixed namespace declarations of the root's descendants onto the root, where the
// root has none of that name or one of the same value; a different binding stays where it is.
// Every name keeps its namespace (the tree is written with each name's own). xml: attributes stay
// where they stand: moved to the root, one would speak for every element of the document, so an
// edited text whose xml:lang, xml:space or xml:base stood on one element alone would read as
// the signed one. False when there was nothing to move (the second form is then the first).
bool LiftDeclarationsToRoot(xercesc::DOMDocument* document) {
  xercesc::DOMElement* root = document == nullptr ? nullptr : document->getDocumentElement();
  if (root == nullptr) {
    return false;
  }
  bool moved = false;
  std::vector<xercesc::DOMElement*> pending;
  for (DOMNode* child = root->getLastChild(); child != nullptr;
       child = child->getPreviousSibling()) {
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
      if (!name.starts_with("xmlns:")) {
        continue;
      }
      const xercesc::DOMAttr* onRoot =
          root->getAttributeNodeNS(attribute->getNamespaceURI(), attribute->getLocalName());
      if (onRoot != nullptr &&
          !xercesc::XMLString::equals(onRoot->getValue(), attribute->getValue())) {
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

bool KZ4XMLSignature::EnvelopedCanonicalText(const std::string& documentText,
                                             std::string& textOut) {
  return CollectWhole(KZ4XML::ReserialisedRoomOf(documentText),
                      [&documentText](const CanonicalTextStream::Sink& sink) {
                        return WriteEnvelopedCanonicalText(documentText, sink);
                      },
                      textOut);
}

bool KZ4XMLSignature::WriteEnvelopedCanonicalText(
    const std::string& documentText, const std::function<void(std::string_view)>& sink) {
  // The serialised tree goes to the canonical re-serialiser as it is: reading it into a second
  // tree and writing that out again gave the same events to the re-serialiser, at the cost of a
  // whole-document parse. Both parsers run under the same limits; the tree the text was written
  // from was read namespace-aware, so the text is namespace-well-formed.
  if (documentText.empty()) {
    return false;
  }
  KZ4XML serialiser;
  XmlDeclarationStrip withoutDeclaration(sink);
  if (ReserialiseCanonicallyInto(
          serialiser, documentText, false, true, false, true, true,
          [&withoutDeclaration](std::string_view piece) { withoutDeclaration.Write(piece); }) !=
      0) {
    return false;
  }
  withoutDeclaration.Finish();
  return true;
}

std::vector<unsigned char> KZ4XMLSignature::EnvelopedCanonicalDigest(
    const std::string& documentText, const std::vector<unsigned char>& expected) {
  IncrementalDigest digest(DigestMethodLike(expected));
  if (!WriteEnvelopedCanonicalText(documentText,
                                   [&digest](std::string_view piece) { digest.Update(piece); }) ||
      digest.Length() == 0) {
    return {};
  }
  return digest.Final();
}

bool KZ4XMLSignature::ResolveEnvelopedFilter(const std::string& xpath,
                                             EnvelopedFilter& filter) const {
  filter = EnvelopedFilter();
  const std::string filtered = EnvelopedFilterName(xpath);
  if (filtered.empty() || signatureNode == nullptr) {
    return true;
  }
  filter.present = true;
  return ResolveFilter(FilterElement(signatureNode, xpath), filtered, filter);
}

bool KZ4XMLSignature::FilterNames(const EnvelopedFilter& filter, const DOMNode* node) {
  if (!filter.present || node == nullptr || node->getNodeType() != DOMNode::ELEMENT_NODE) {
    return false;
  }
  // Namespace URI and local name, with XPath's letter case.
  const XMLCh* uri = node->getNamespaceURI();
  return kz4::xml::FromXml(node->getLocalName()) == filter.localName &&
         (uri == nullptr ? std::string() : kz4::xml::FromXml(uri)) == filter.namespaceUri;
}

std::vector<DOMNode*> KZ4XMLSignature::FilteredBelow(const EnvelopedFilter& filter, DOMNode* top) {
  std::vector<DOMNode*> named;
  std::vector<DOMNode*> pending;
  for (DOMNode* child = top->getLastChild(); child != nullptr;
       child = child->getPreviousSibling()) {
    pending.push_back(child);
  }
  // Document order; below a named element nothing more is looked at, as it all goes with it.
  while (!pending.empty()) {
    DOMNode* node = pending.back();
    pending.pop_back();
    if (FilterNames(filter, node)) {
      named.push_back(node);
      continue;
    }
    for (DOMNode* child = node->getLastChild(); child != nullptr;
         child = child->getPreviousSibling()) {
      pending.push_back(child);
    }
  }
  return named;
}

bool KZ4XMLSignature::RemoveFilteredElements(const EnvelopedFilter& filter) {
  DOMNode* root = document == nullptr ? nullptr : document->getDocumentElement();
  if (!filter.present || root == nullptr) {
    return true;
  }
  // "not(ancestor-or-self::NAME)" keeps a node only when neither it nor any element above it is
  // named so: every element of that name goes with everything below it, at any depth. When the
  // document element is named, no node of it is left, and there is no document to write.
  if (FilterNames(filter, root)) {
    return false;
  }
  TreeChanges();
  for (DOMNode* named : FilteredBelow(filter, root)) {
    named->getParentNode()->removeChild(named)->release();
  }
  return true;
}

namespace {

// The canonicalization an enveloped reference is written by when it is not Canonical XML: an
// exclusive one, without comments (an empty URI selects the document without them); null for
// Canonical XML 1.0, with or without comments, and for none.
const XmlDsigCanonicalization* ExclusiveWithoutComments(const XmlDsigCanonicalization* named) {
  if (named == nullptr || !named->exclusive) {
    return nullptr;
  }
  return CanonicalizationOfUri(kz4::uri::kExclusiveC14n);
}

}  // namespace

int32_t KZ4XMLSignature::VerifyEnvelopedReference(std::vector<unsigned char> expectedDigest,
                                                  const std::string& xpath,
                                                  const XmlDsigCanonicalization* canonicalization,
                                                  const std::string& inclusivePrefixes) {
  const XmlDsigCanonicalization* exclusive = ExclusiveWithoutComments(canonicalization);
  std::string serialised;
  if (const int32_t taken =
          TakeEnvelopedDocumentText(xpath, exclusive, inclusivePrefixes, serialised);
      taken != kEnvelopedMatches) {
    return taken;
  }
  return exclusive != nullptr ? CompareExclusiveEnvelopedText(std::move(serialised), expectedDigest)
                              : CompareEnvelopedText(std::move(serialised), expectedDigest);
}

int32_t KZ4XMLSignature::VerifyLastEnvelopedReference(
    std::vector<unsigned char> expectedDigest, const std::string& xpath,
    const XmlDsigCanonicalization* canonicalization, const std::string& inclusivePrefixes) {
  const XmlDsigCanonicalization* exclusive = ExclusiveWithoutComments(canonicalization);
  std::string serialised;
  const int32_t taken = TakeEnvelopedDocumentText(xpath, exclusive, inclusivePrefixes, serialised);
  // Everything left to do reads the text: the tree goes before the canonical pass, and before
  // the second form parses a tree of its own.
  ReleaseDocument();
  if (taken != kEnvelopedMatches) {
    return taken;
  }
  return exclusive != nullptr ? CompareExclusiveEnvelopedText(std::move(serialised), expectedDigest)
                              : CompareEnvelopedText(std::move(serialised), expectedDigest);
}

void KZ4XMLSignature::ReleaseDocument() {
  TreeChanges();
  xmlObject.release();
  document = nullptr;
  signatureNode = nullptr;
  signatureKind = kSignatureKindNone;
}

int32_t KZ4XMLSignature::TakeEnvelopedDocumentText(const std::string& xpath,
                                                   const XmlDsigCanonicalization* exclusive,
                                                   const std::string& inclusivePrefixes,
                                                   std::string& serialisedOut) {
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
  // The filter's name is read where the filter stands, before the signature leaves.
  EnvelopedFilter filter;
  if (!ResolveEnvelopedFilter(xpath, filter)) {
    return kEnvelopedNoText;
  }
  TreeChanges();
  parent->removeChild(signatureNode);
  if (!RemoveFilteredElements(filter)) {
    return kEnvelopedNoText;
  }

  if (exclusive != nullptr) {
    // Exclusive canonicalisation keeps only the declarations the document's names use (and
    // those of the PrefixList): written from the tree, where each name's namespace is known.
    return CanonicalNodeText(document, *exclusive, inclusivePrefixes, serialisedOut)
               ? kEnvelopedMatches
               : kEnvelopedNoText;
  }
  KZ4XMLObject view;
  view.setDoc(document);
  serialisedOut = view.getXml();
  return kEnvelopedMatches;
}

int32_t KZ4XMLSignature::CompareExclusiveEnvelopedText(
    std::string canonical, const std::vector<unsigned char>& expectedDigest) const {
  PutCanonicalMarksBack(replacementList, canonical);
  if (canonical.empty()) {
    return kEnvelopedNoText;
  }
  const std::vector<unsigned char> digest = DigestLike(
      expectedDigest, reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size());
  if (digest.empty()) {
    return kEnvelopedDigestUnavailable;
  }
  return digest == expectedDigest ? kEnvelopedMatches : kEnvelopedDigestMismatch;
}

int32_t KZ4XMLSignature::CompareEnvelopedText(std::string serialised,
                                              const std::vector<unsigned char>& expectedDigest) {
  // Canonical XML of the document's text with declarations where they stand; comments out,
  // processing instructions kept.
  std::vector<unsigned char> digest;
  {
    std::string text;
    if (!EnvelopedCanonicalText(serialised, text)) {
      return kEnvelopedNoText;
    }
    PutCanonicalMarksBack(replacementList, text);
    if (text.empty()) {
      return kEnvelopedNoText;
    }
    digest =
        DigestLike(expectedDigest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  if (digest.empty()) {
    return kEnvelopedDigestUnavailable;
  }
  if (digest.size() != expectedDigest.size()) {
    return kEnvelopedDigestLength;
  }
  if (digest == expectedDigest) {
    return kEnvelopedMatches;
  }
  // The second form a signer may have digested, made only when the first does not match: the
  // document's canonical text with the namespace declarations of its descendants on the root
  // element, as older signers of this family wrote it.
  std::string hoisted;
  if (KZ4XMLObject lifted; lifted.setXml(serialised.c_str(), true) >= 0) {
    // The tree holds the text now.
    std::string().swap(serialised);
    if (LiftDeclarationsToRoot(lifted.getDocument())) {
      EnvelopedCanonicalText(lifted.getXml(), hoisted);
    }
  }

  const std::vector<unsigned char> hoistedDigest = DigestLike(
      expectedDigest, reinterpret_cast<const unsigned char*>(hoisted.data()), hoisted.size());
  return !hoisted.empty() && hoistedDigest == expectedDigest ? kEnvelopedMatches
                                                             : kEnvelopedDigestMismatch;
}
