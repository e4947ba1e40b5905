/*
 * Indexes a signature's References once, in the constructor, so that later lookups need no walk of
 * the tree. One pass goes by prefixed path, the other by local name over the signature's children,
 * and each fills its own containers. The nodes are borrowed from the tree, so the directory is
 * usable only while that tree lives unchanged.
 */
#include "SignedInfoDirectory.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLSignatureChecks.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "asn1/KZ4XMLObject.h"

namespace kz4::xades {
namespace {

bool IsElementNamed(const xercesc::DOMNode* node, const char* localName) {
  return node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
         LocalNameOf(node) == localName;
}

// The cast is unchecked: the node must already have passed IsElementNamed. A missing attribute
// reads as empty, like one with an empty value.
std::string AttributeOf(const xercesc::DOMNode* element, const char16_t* name) {
  return kz4::xml::FromXml(static_cast<const xercesc::DOMElement*>(element)->getAttribute(name));
}

}  // namespace

SignedInfoDirectory::SignedInfoDirectory(const xercesc::DOMNode* signature,
                                         const std::string& dsPrefix)
    : m_signature(signature), m_dsPrefix(dsPrefix) {
  // Without a signature the containers stay empty and the lookups find nothing.
  if (signature == nullptr) {
    return;
  }
  KZ4XMLObject signatureView;
  signatureView.setDoc(const_cast<xercesc::DOMNode*>(signature));
  if (xercesc::DOMNode* signedInfo = signatureView.findNode((dsPrefix + "SignedInfo").c_str(), 0)) {
    m_signedInfoByPath = true;
    KZ4XMLObject signedInfoView;
    signedInfoView.setDoc(signedInfo);
    m_byPath = signedInfoView.findNodes((dsPrefix + "Reference").c_str());
  }
  const xercesc::DOMNode* first = FirstChildNamed(signature, "SignedInfo");
  for (const xercesc::DOMNode* child = signature->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (!IsElementNamed(child, "SignedInfo")) {
      continue;
    }
    for (const xercesc::DOMNode* reference = child->getFirstChild(); reference != nullptr;
         reference = reference->getNextSibling()) {
      if (!IsElementNamed(reference, "Reference")) {
        continue;
      }
      std::string uri = AttributeOf(reference, u"URI");
      // Collected from every SignedInfo child, while the positions below come from the first
      // alone.
      if (kz4::uri::IsSignedPropertiesType(AttributeOf(reference, u"Type"))) {
        m_signedPropertiesUris.insert(uri);
      }
      if (child == first) {
        // emplace keeps the first Reference when a URI repeats. It must run before the next line,
        // which moves uri away.
        m_firstWithUri.emplace(uri, reference);
        m_byName.emplace_back(reference, std::move(uri));
      }
    }
  }
}

xercesc::DOMNode* SignedInfoDirectory::ByPath(int32_t position) const {
  return position >= 0 && static_cast<size_t>(position) < m_byPath.size() ? m_byPath[position]
                                                                           : nullptr;
}

// With URIs "#a", "#b", "#a", position 2 and "#a" give the third Reference, -1 and "#a" the first,
// and 1 and "#a" null.
const xercesc::DOMNode* SignedInfoDirectory::ByPosition(int32_t position,
                                                        const std::string& uri) const {
  if (position < 0) {
    const auto found = m_firstWithUri.find(uri);
    return found == m_firstWithUri.end() ? nullptr : found->second;
  }
  if (static_cast<size_t>(position) >= m_byName.size()) {
    return nullptr;
  }
  return m_byName[position].second == uri ? m_byName[position].first : nullptr;
}

}  // namespace kz4::xades
