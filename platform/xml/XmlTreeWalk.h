// Walking a DOM tree without recursion, so that a deeply nested document cannot exhaust the
// stack, and the Id attribute test the suite's Id searches share.
#pragma once

#include <string>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace kz4::xml {

// The node after `node` in document order without leaving the descendants of `stop` (null: the
// whole tree); null at the end.
template <typename Node>
Node* NextInDocumentOrder(Node* node, const xercesc::DOMNode* stop) {
  if (Node* child = node->getFirstChild(); child != nullptr) {
    return child;
  }
  for (; node != nullptr && node != stop; node = node->getParentNode()) {
    if (Node* sibling = node->getNextSibling(); sibling != nullptr) {
      return sibling;
    }
  }
  return nullptr;
}

// True for an attribute named "Id" in any case of its two letters ("id", "ID", "iD"); a prefixed
// name such as "xml:id" is not one.
inline bool IsIdAttributeName(const XMLCh* name) {
  const auto upper = [](XMLCh c) { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; };
  return name != nullptr && upper(name[0]) == u'I' && upper(name[1]) == u'D' && name[2] == 0;
}

// True for an attribute that readers which know no "Id" convention take for an ID: one the
// document's own DTD declares of type ID (XPath id(), libxml2, xmlsec1), or xml:id.
inline bool IsDeclaredIdAttribute(const xercesc::DOMNode* attribute) {
  constexpr XMLCh kXmlId[] = u"xml:id";
  const XMLCh* name = attribute->getNodeName();
  return static_cast<const xercesc::DOMAttr*>(attribute)->isId() ||
         (name != nullptr && std::char_traits<XMLCh>::compare(name, kXmlId, 7) == 0);
}

// Calls visit(element, value) for every Id attribute of the elements from `first` on, in document
// order without leaving the descendants of `stop`, until visit answers true; answers that element
// (null when visit never did).
template <typename Visit>
const xercesc::DOMNode* ForEachIdAttribute(const xercesc::DOMNode* first,
                                           const xercesc::DOMNode* stop, Visit visit) {
  for (const xercesc::DOMNode* node = first; node != nullptr;
       node = NextInDocumentOrder(node, stop)) {
    const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
    if (node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE || attributes == nullptr) {
      continue;
    }
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
      const xercesc::DOMNode* attribute = attributes->item(i);
      if (IsIdAttributeName(attribute->getNodeName()) && visit(node, attribute->getNodeValue())) {
        return node;
      }
    }
  }
  return nullptr;
}

}  // namespace kz4::xml
