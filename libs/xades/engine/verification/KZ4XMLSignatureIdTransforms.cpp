// Same-document references by Id carried out through their transforms on the reader's tree:
// an element that holds the signature itself (the document element named by its Id), signed
// with the enveloped transform, and the exact exclusive canonical form of a referenced element.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "document/CanonicalNodeText.h"
#include "KZ4XML.h"
#include "document/KZ4XMLSignature.h"
#include "document/SignedInfoDirectory.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "document/SameDocumentUri.h"
#include "common/XmlDsigAlgorithms.h"
#include "XmlText.h"
#include "XmlUris.h"

using kz4::xml::FromXml;
using xercesc::DOMNode;

namespace {

bool IsElementNamed(const DOMNode* node, const char* localName) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE &&
         LocalNameOf(node) == localName;
}

std::string AttributeOf(const DOMNode* element, const char* name) {
  return FromXml(static_cast<const xercesc::DOMElement*>(element)->getAttribute(
      kz4::xml::ToXml(name).c_str()));
}

// Nodes taken out of the tree for one canonical pass and put back where they stood, last taken
// first, whatever way the pass ends.
class DetachedNodes {
 public:
  DetachedNodes() = default;
  DetachedNodes(const DetachedNodes&) = delete;
  DetachedNodes& operator=(const DetachedNodes&) = delete;
  ~DetachedNodes() {
    for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it) {
      it->parent->insertBefore(it->node, it->next);
    }
  }
  void Take(DOMNode* node) {
    DOMNode* parent = node->getParentNode();
    m_taken.push_back({node, parent, node->getNextSibling()});
    parent->removeChild(node);
  }

 private:
  struct Taken {
    DOMNode* node;
    DOMNode* parent;
    DOMNode* next;
  };
  std::vector<Taken> m_taken;
};

// The canonical text of element by the method as a reference by Id selects it: without comments
// whatever the method says; the marks of the list put back.
bool IdSelectionText(const DOMNode* element, XmlDsigCanonicalization method,
                     const std::string& inclusivePrefixes, const std::vector<CanonicalMark>* marks,
                     std::string& textOut) {
  method.withComments = false;
  std::string text;
  if (!CanonicalNodeText(element, method, inclusivePrefixes, text)) {
    return false;
  }
  PutCanonicalMarksBack(marks, text);
  textOut = std::move(text);
  return true;
}

bool Contains(const DOMNode* ancestor, const DOMNode* node) {
  for (const DOMNode* current = node; current != nullptr; current = current->getParentNode()) {
    if (current == ancestor) {
      return true;
    }
  }
  return false;
}

}  // namespace

const DOMNode* KZ4XMLSignature::ReferenceElement(int32_t position, const std::string& uri) const {
  if (signatureNode == nullptr) {
    return nullptr;
  }
  if (const kz4::xades::SignedInfoDirectory* known = Directory()) {
    return known->ByPosition(position, uri);
  }
  // The first SignedInfo, the one the signature value covers, as GetReferenceData reads it.
  const DOMNode* signedInfo = FirstChildNamed(signatureNode, "SignedInfo");
  int32_t seen = 0;
  for (const DOMNode* reference = signedInfo == nullptr ? nullptr : signedInfo->getFirstChild();
       reference != nullptr; reference = reference->getNextSibling()) {
    if (!IsElementNamed(reference, "Reference")) {
      continue;
    }
    const bool named = kz4::xades::SameDocumentUri(AttributeOf(reference, "URI")) == uri;
    if (position < 0 && named) {
      return reference;
    }
    // The Reference at the position must be the one with that URI: what counts as a Reference
    // here and in the reading of SignedInfo must not pair one Reference's URI with another's
    // transforms.
    if (position >= 0 && seen++ == position) {
      return named ? reference : nullptr;
    }
  }
  return nullptr;
}

const DOMNode* KZ4XMLSignature::NamingReference(const std::string& uri) const {
  if (const DOMNode* named = ReferenceElement(-1, uri)) {
    return named;
  }
  // The Manifests SignedInfo names and those they name, each once (a Manifest naming itself or
  // an earlier one adds nothing), in turn.
  std::vector<const DOMNode*> manifests;
  const auto take = [&manifests, this](const DOMNode* reference) {
    const DOMNode* manifest =
        ManifestNamed(kz4::xades::SameDocumentUri(AttributeOf(reference, "URI")));
    if (manifest != nullptr &&
        std::find(manifests.begin(), manifests.end(), manifest) == manifests.end()) {
      manifests.push_back(manifest);
    }
  };
  const DOMNode* signedInfo =
      signatureNode == nullptr ? nullptr : FirstChildNamed(signatureNode, "SignedInfo");
  for (const DOMNode* reference = signedInfo == nullptr ? nullptr : signedInfo->getFirstChild();
       reference != nullptr; reference = reference->getNextSibling()) {
    if (IsElementNamed(reference, "Reference")) {
      take(reference);
    }
  }
  for (size_t i = 0; i < manifests.size(); ++i) {
    for (const DOMNode* entry : ManifestReferences(manifests[i])) {
      if (kz4::xades::SameDocumentUri(AttributeOf(entry, "URI")) == uri) {
        return entry;
      }
      take(entry);
    }
  }
  return nullptr;
}

KZ4XMLSignature::IdTransforms KZ4XMLSignature::TransformsOf(const DOMNode* reference) {
  IdTransforms read;
  for (const DOMNode* transforms = reference == nullptr ? nullptr : reference->getFirstChild();
       transforms != nullptr; transforms = transforms->getNextSibling()) {
    if (!IsElementNamed(transforms, "Transforms")) {
      continue;
    }
    for (const DOMNode* transform = transforms->getFirstChild(); transform != nullptr;
         transform = transform->getNextSibling()) {
      if (transform->getNodeType() != DOMNode::ELEMENT_NODE) {
        continue;
      }
      const std::string algorithm = AttributeOf(transform, "Algorithm");
      // A canonicalisation ends the chain: anything after it would work on its octets.
      if (read.canonicalization != nullptr) {
        read.exact = false;
      }
      if (algorithm == kz4::uri::kEnvelopedSignature) {
        read.enveloped = true;
      } else if (algorithm == kz4::uri::kXPathTransform) {
        for (const DOMNode* child = transform->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
          if (IsElementNamed(child, "XPath")) {
            read.xpath = FromXml(child->getTextContent());
            break;
          }
        }
        read.exact = read.exact && !read.filtered && !EnvelopedFilterName(read.xpath).empty();
        read.filtered = true;
      } else if (CanonicalizationOfUri(algorithm) != nullptr) {
        read.canonicalization = CanonicalizationOfUri(algorithm);
        read.inclusivePrefixes = InclusivePrefixesOf(transform);
      } else {
        // The base64 transform or one the verifier lacks: not carried out on the tree here.
        read.base64 = read.base64 || algorithm == kz4::uri::kBase64Transform;
        read.exact = false;
      }
    }
  }
  return read;
}

bool KZ4XMLSignature::HoldsSignature(const DOMNode* element) const {
  return element != nullptr && signatureNode != nullptr && element != signatureNode &&
         Contains(element, signatureNode);
}

int32_t KZ4XMLSignature::EnvelopingElementText(const DOMNode* element,
                                               const IdTransforms& transforms,
                                               std::string& textOut) {
  if (!transforms.exact || !transforms.enveloped || !HoldsSignature(element)) {
    return kIdReferenceEmptyText;
  }
  // The filter's name is read where the filter stands, while the signature is in the tree.
  EnvelopedFilter filter;
  if (transforms.filtered &&
      (!ResolveEnvelopedFilter(transforms.xpath, filter) || !filter.present)) {
    return kIdReferenceEmptyText;
  }
  // "not(ancestor-or-self::NAME)" over the element's nodes: an element of that name above it (or
  // the element itself) leaves nothing, which no signer digests.
  for (const DOMNode* above = element; above != nullptr; above = above->getParentNode()) {
    if (FilterNames(filter, above)) {
      return kIdReferenceEmptyText;
    }
  }
  DetachedNodes detached;
  detached.Take(signatureNode);
  if (filter.present) {
    for (DOMNode* named : FilteredBelow(filter, const_cast<DOMNode*>(element))) {
      detached.Take(named);
    }
  }
  // Canonical XML 1.0 when the transforms name no canonicalisation.
  static const XmlDsigCanonicalization kInclusive = *CanonicalizationOfUri(kz4::uri::kC14n);
  return IdSelectionText(
             element,
             transforms.canonicalization == nullptr ? kInclusive : *transforms.canonicalization,
             transforms.inclusivePrefixes, replacementList, textOut)
             ? 0
             : kIdReferenceEmptyText;
}

bool KZ4XMLSignature::ExclusiveElementText(const DOMNode* element, const IdTransforms& transforms,
                                           std::string& textOut) const {
  // The enveloped transform takes nothing from an element that neither holds the signature nor
  // lies within it; from any other it takes what this text would not leave out.
  const bool envelopedTakesNothing =
      !HoldsSignature(element) && signatureNode != nullptr && !Contains(signatureNode, element);
  if (!transforms.exact || (transforms.enveloped && !envelopedTakesNothing) ||
      transforms.filtered || transforms.canonicalization == nullptr ||
      !transforms.canonicalization->exclusive) {
    return false;
  }
  // Exclusive canonicalisation takes from above the element only the namespaces it and its
  // descendants use, and no xml: attributes.
  return IdSelectionText(element, *transforms.canonicalization, transforms.inclusivePrefixes,
                         replacementList, textOut);
}
