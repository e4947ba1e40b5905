/*
 * Runs a Reference's transform list over a byte string, feeding each result to the next transform.
 * One collector gathers the Transform elements, and a single helper carries out either a
 * canonicalisation or a base64 decoding. Two entry points share them: one applies the whole list,
 * the other only what follows the first base64 step. A step that fails ends the run with no
 * result, so partly transformed octets are not handed back.
 */
#include "OutsideReferenceOctets.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "common/XmlDsigAlgorithms.h"
#include "document/CanonicalNodeText.h"
#include "verification/OctetsCanonicalText.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "document/KZ4XMLSignatureChecks.h"

namespace kz4::xades {

namespace {

using kz4::xml::FromXml;
using xercesc::DOMNode;

// Matches by namespace and local name, so the prefix does not matter; an element without a
// namespace does not match.
bool IsDsig(const DOMNode* node, const char* localName) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE &&
         LocalNameOf(node) == localName && node->getNamespaceURI() != nullptr &&
         FromXml(node->getNamespaceURI()) == kz4::uri::kXmlDsig;
}

// The cast needs an element node, which holds for the nodes ReferenceTransforms collects.
std::string AlgorithmOf(const DOMNode* transform) {
  return FromXml(static_cast<const xercesc::DOMElement*>(transform)->getAttribute(
      kz4::xml::XmlPtr(u"Algorithm")));
}

// What one transform, base64 or a canonicalisation, makes of the octets; nothing when they do
// not decode or are not a well-formed document.
std::optional<std::string> TransformedOctets(const DOMNode* transform, const std::string& octets,
                                             std::string* refusalOut) {
  const XmlDsigCanonicalization* method = CanonicalizationOfUri(AlgorithmOf(transform));
  if (method != nullptr) {
    return OctetsCanonicalText(octets, *method, InclusivePrefixesOf(transform), refusalOut);
  }
  // Whatever is not a canonicalisation is decoded as base64 here, so callers must turn other
  // algorithms away first.
  const std::vector<unsigned char> bytes = Base64TextToBytes(octets);
  // Empty input stays a valid empty result; only non-empty input that yields no bytes counts as a
  // failure.
  if (bytes.empty() && !octets.empty()) {
    return std::nullopt;
  }
  return std::string(bytes.begin(), bytes.end());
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

const DOMNode* TransformNotOnOutsideDocument(const DOMNode* reference) {
  for (const DOMNode* transform : ReferenceTransforms(reference)) {
    const std::string algorithm = AlgorithmOf(transform);
    if (algorithm != kz4::uri::kBase64Transform && CanonicalizationOfUri(algorithm) == nullptr) {
      return transform;
    }
  }
  return nullptr;
}

std::optional<std::string> OutsideReferenceOctets(const DOMNode* reference, std::string octets,
                                                  std::string* refusalOut) {
  // The whole list is checked before any step runs, so an unsupported last transform costs no
  // parsing.
  if (TransformNotOnOutsideDocument(reference) != nullptr) {
    return std::nullopt;
  }
  for (const DOMNode* transform : ReferenceTransforms(reference)) {
    std::optional<std::string> taken = TransformedOctets(transform, octets, refusalOut);
    if (!taken) {
      return std::nullopt;
    }
    octets = std::move(*taken);
  }
  return octets;
}

std::optional<std::string> OctetsAfterBase64(const DOMNode* reference, std::string octets,
                                             std::string* refusalOut) {
  // Transforms up to and including the first base64 are skipped unchecked: of canonicalisation,
  // base64, canonicalisation, only the third runs. Without a base64 the octets come back
  // unchanged.
  bool decoded = false;
  for (const DOMNode* transform : ReferenceTransforms(reference)) {
    const std::string algorithm = AlgorithmOf(transform);
    if (!decoded) {
      decoded = algorithm == kz4::uri::kBase64Transform;
      continue;
    }
    if (algorithm != kz4::uri::kBase64Transform && CanonicalizationOfUri(algorithm) == nullptr) {
      return std::nullopt;
    }
    std::optional<std::string> taken = TransformedOctets(transform, octets, refusalOut);
    if (!taken) {
      return std::nullopt;
    }
    octets = std::move(*taken);
  }
  return octets;
}

}  // namespace kz4::xades
