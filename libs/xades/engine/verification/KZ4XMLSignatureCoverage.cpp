// What a signature's references cover: the element a same-document reference names, the signed
// properties its reference covers, and whether qualifying properties stand in the signature that
// no reference covers. Verification and every reader and getter take these answers, so what is
// reported is what was checked.
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "document/SameDocumentUri.h"
#include "document/KZ4XMLSignature.h"
#include "document/IdIndex.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "document/SameDocumentUri.h"
#include "XmlText.h"
#include "XmlUris.h"

using xercesc::DOMNode;

namespace {

bool IsElement(const DOMNode* node) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
}

// ReferencedElement's answer from the index: the same search, below the signature first.
DOMNode* IndexedElement(const kz4::xades::IdIndex& index, const DOMNode* signature,
                        const std::string& id, bool* ambiguousOut) {
  const DOMNode* element = index.FirstCarrier(id, signature);
  if (element == nullptr) {
    element = index.FirstCarrier(id, nullptr);
  }
  if (element != nullptr && index.CarrierCount(id) > 1) {
    if (ambiguousOut != nullptr) {
      *ambiguousOut = true;
    }
    return nullptr;
  }
  return const_cast<DOMNode*>(element);
}

}  // namespace

DOMNode* KZ4XMLSignature::ReferencedElement(const DOMNode* signature, const std::string& id,
                                            bool* ambiguousOut) {
  if (ambiguousOut != nullptr) {
    *ambiguousOut = false;
  }
  if (signature == nullptr || id.empty()) {
    return nullptr;
  }
  if (const std::shared_ptr<const kz4::xades::IdIndex> index = kz4::xades::IdIndex::Of(signature);
      index != nullptr && kz4::xades::IdIndex::Answers(id)) {
    return IndexedElement(*index, signature, id, ambiguousOut);
  }
  KZ4XMLObject signatureView;
  signatureView.setDoc(const_cast<DOMNode*>(signature));
  DOMNode* element = signatureView.findNodeById(id.c_str());
  if (element == nullptr && signature->getOwnerDocument() != nullptr) {
    KZ4XMLObject documentView;
    documentView.setDoc(signature->getOwnerDocument());
    element = documentView.findNodeById(id.c_str());
  }
  if (element != nullptr && IdCarriedMoreThanOnce(signature, id)) {
    if (ambiguousOut != nullptr) {
      *ambiguousOut = true;
    }
    return nullptr;
  }
  return element;
}

namespace {

// An element of XML-DSig with that local name, judged by its namespace, whatever its prefix.
bool IsDsigElement(const DOMNode* node, const char* localName) {
  return IsElement(node) && node->getNamespaceURI() != nullptr &&
         kz4::xml::FromXml(node->getNamespaceURI()) == kz4::uri::kXmlDsig &&
         LocalNameOf(node) == localName;
}

}  // namespace

const DOMNode* KZ4XMLSignature::ManifestNamed(const std::string& uri) const {
  if (uri.size() < 2 || uri[0] != '#') {
    return nullptr;
  }
  const DOMNode* element = ReferencedElement(signatureNode, uri.substr(1));
  return IsDsigElement(element, "Manifest") ? element : nullptr;
}

std::vector<const DOMNode*> KZ4XMLSignature::ManifestReferences(const DOMNode* manifest) {
  std::vector<const DOMNode*> references;
  for (const DOMNode* child = manifest == nullptr ? nullptr : manifest->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (IsDsigElement(child, "Reference")) {
      references.push_back(child);
    }
  }
  return references;
}

DOMNode* KZ4XMLSignature::CoveredSignedProperties(const DOMNode* signature,
                                                  const std::string& dsPrefix) {
  if (signature == nullptr) {
    return nullptr;
  }
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  KZ4XMLObject signatureView;
  signatureView.setDoc(const_cast<DOMNode*>(signature));
  // The references of the SignedInfo that the signature value covers, the first one.
  DOMNode* signedInfo = signatureView.findNode((p + "SignedInfo").c_str(), 0);
  if (signedInfo == nullptr) {
    return nullptr;
  }
  KZ4XMLObject signedInfoView;
  signedInfoView.setDoc(signedInfo);
  DOMNode* covered = nullptr;
  const std::string referencePath = p + "Reference";
  for (int index = 0;; ++index) {
    const DOMNode* reference = signedInfoView.findNode(referencePath.c_str(), index);
    if (reference == nullptr) {
      break;
    }
    // With or without a Type saying so, a reference to signed properties covers them.
    const std::string uri = kz4::xades::SameDocumentUri(
        kz4::xml::FromXml(static_cast<const xercesc::DOMElement*>(reference)->getAttribute(u"URI")));
    if (uri.size() < 2 || uri[0] != '#') {
      continue;
    }
    DOMNode* element = ReferencedElement(signature, uri.substr(1));
    if (!IsElement(element) || UpperLocalNameOf(element) != "SIGNEDPROPERTIES" ||
        !InOwnQualifyingProperties(element, signature)) {
      continue;
    }
    if (covered != nullptr && covered != element) {
      return nullptr;  // two sets of signed properties: neither is the signature's
    }
    covered = element;
  }
  return covered;
}

bool KZ4XMLSignature::QualifyingPropertiesCovered(const DOMNode* signature,
                                                  const std::string& dsPrefix) {
  if (signature == nullptr) {
    return true;
  }
  const DOMNode* covered = CoveredSignedProperties(signature, dsPrefix);
  const DOMNode* coveredQualifying = covered == nullptr ? nullptr : covered->getParentNode();
  // Every element below the signature in document order; a signature nested in it (a
  // countersignature) answers for its own properties.
  const DOMNode* node = signature->getFirstChild();
  while (node != nullptr) {
    bool descend = IsElement(node);
    if (descend) {
      const std::string name = UpperLocalNameOf(node);
      if ((name == "QUALIFYINGPROPERTIES" && node != coveredQualifying) ||
          (name == "SIGNEDPROPERTIES" && node != covered)) {
        return false;
      }
      descend = name != "SIGNATURE";
    }
    if (descend && node->getFirstChild() != nullptr) {
      node = node->getFirstChild();
      continue;
    }
    while (node != nullptr && node != signature && node->getNextSibling() == nullptr) {
      node = node->getParentNode();
    }
    node = (node == nullptr || node == signature) ? nullptr : node->getNextSibling();
  }
  return true;
}
