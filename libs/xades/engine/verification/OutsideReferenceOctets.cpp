#include "OutsideReferenceOctets.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "document/KZ4XMLSignatureChecks.h"

namespace kz4::xades {

namespace {

using kz4::xml::FromXml;
using xercesc::DOMNode;

bool IsDsig(const DOMNode* node, const char* localName) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE &&
         LocalNameOf(node) == localName && node->getNamespaceURI() != nullptr &&
         FromXml(node->getNamespaceURI()) == kz4::uri::kXmlDsig;
}

std::string AlgorithmOf(const DOMNode* transform) {
  return FromXml(static_cast<const xercesc::DOMElement*>(transform)->getAttribute(
      kz4::xml::XmlPtr(u"Algorithm")));
}

}  // namespace

std::vector<DOMNode*> ReferenceTransforms(const DOMNode* reference) {
  std::vector<DOMNode*> transforms;
  for (DOMNode* list = reference == nullptr ? nullptr : reference->getFirstChild(); list != nullptr;
       list = list->getNextSibling()) {
    if (!IsDsig(list, "Transforms")) {
      continue;
    }
    for (DOMNode* transform = list->getFirstChild(); transform != nullptr;
         transform = transform->getNextSibling()) {
      if (IsDsig(transform, "Transform")) {
        transforms.push_back(transform);
      }
    }
  }
  return transforms;
}

const DOMNode* TransformNotOnOctets(const DOMNode* reference) {
  for (const DOMNode* transform : ReferenceTransforms(reference)) {
    if (AlgorithmOf(transform) != kz4::uri::kBase64Transform) {
      return transform;
    }
  }
  return nullptr;
}

std::optional<std::string> OutsideReferenceOctets(const DOMNode* reference, std::string octets) {
  if (TransformNotOnOctets(reference) != nullptr) {
    return std::nullopt;
  }
  for (size_t n = ReferenceTransforms(reference).size(); n > 0; --n) {
    const std::vector<unsigned char> bytes = Base64TextToBytes(octets);
    if (bytes.empty() && !octets.empty()) {
      return std::nullopt;
    }
    octets.assign(bytes.begin(), bytes.end());
  }
  return octets;
}

}  // namespace kz4::xades
