/*
 * Answers whether an Id is taken from a count per attribute value, which the first question with a
 * document set fills by walking the tree. Until that walk, additions and removals are ignored,
 * because it will count the tree as it then stands. After it, each change has to be reported, or
 * the counts drift from the tree.
 */
#include "IdsInUse.h"

#include <algorithm>
#include <xercesc/dom/DOM.hpp>

#include "XmlText.h"
#include "XmlTreeWalk.h"
#include "common/StreamedIds.h"

using xercesc::DOMNode;

// Also drops the outside and declared Ids, so SetOutside and SetDeclared have to come after this
// call.
void IdsInUse::SetDocument(const DOMNode* document) {
  m_document = document;
  m_outside = nullptr;
  m_declared = nullptr;
  m_gathered = false;
  m_counts.clear();
}

bool IdsInUse::Taken(const std::string& idList) {
  if (m_document == nullptr) {
    return false;
  }
  Gather();
  // The Ids of the list are the non-empty texts between slashes, as the document's Id search
  // reads them.
  for (size_t start = 0; start <= idList.size();) {
    // Capping at the size keeps slash + 1 from wrapping to 0 when no slash is left. For "a//b"
    // start goes 0, 2, 3, 5: "a" is looked up, the empty text skipped, "b" looked up, and 5 > 4
    // ends the loop.
    const size_t slash = std::min(idList.find('/', start), idList.size());
    if (slash > start) {
      const std::string id = idList.substr(start, slash - start);
      const auto found = m_counts.find(id);
      // A removed value keeps its entry with count 0, so finding the entry is not enough.
      if ((found != m_counts.end() && found->second > 0) ||
          (m_outside != nullptr && m_outside->Holds(id)) ||
          (m_declared != nullptr &&
           std::binary_search(m_declared->begin(), m_declared->end(), id))) {
        return true;
      }
    }
    start = slash + 1;
  }
  return false;
}

void IdsInUse::Add(const std::string& id) {
  if (m_gathered && !id.empty()) {
    ++m_counts[id];
  }
}

void IdsInUse::AddTree(const DOMNode* top) {
  if (m_gathered) {
    Count(top, 1);
  }
}

void IdsInUse::RemoveTree(const DOMNode* top) {
  if (m_gathered) {
    Count(top, -1);
  }
}

void IdsInUse::Gather() {
  if (m_gathered) {
    return;
  }
  m_gathered = true;
  // The document node itself carries no attributes: its descendants are what is walked.
  for (const DOMNode* child = m_document->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    Count(child, 1);
  }
}

void IdsInUse::Count(const DOMNode* top, int step) {
  if (top == nullptr) {
    return;
  }
  for (const DOMNode* node = top; node != nullptr;
       node = kz4::xml::NextInDocumentOrder(node, top)) {
    const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
    if (node->getNodeType() != DOMNode::ELEMENT_NODE || attributes == nullptr) {
      continue;
    }
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
      const DOMNode* attribute = attributes->item(i);
      if (kz4::xml::IsIdAttributeName(attribute->getNodeName()) ||
          kz4::xml::IsDeclaredIdAttribute(attribute)) {
        if (const std::string value = kz4::xml::FromXml(attribute->getNodeValue());
            !value.empty()) {
          // With two elements holding "x" the count is 2; removing one leaves 1, and "x" stays
          // taken.
          m_counts[value] += step;
        }
      }
    }
  }
}
