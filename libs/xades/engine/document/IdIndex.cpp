#include "IdIndex.h"

#include <utility>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLSignatureChecks.h"
#include "XmlText.h"
#include "XmlTreeWalk.h"

namespace kz4::xades {
namespace {

// The indexes attached on this thread, by document: a reader attaches one for its own tree and
// takes it off before the tree changes or goes (a DOM user-data entry would make releasing the
// document visit every node).
thread_local std::vector<std::pair<const xercesc::DOMNode*, const IdIndex*>> t_attached;

bool IsBelow(const xercesc::DOMNode* node, const xercesc::DOMNode* within) {
  for (const xercesc::DOMNode* above = node->getParentNode(); above != nullptr;
       above = above->getParentNode()) {
    if (above == within) {
      return true;
    }
  }
  return false;
}

}  // namespace

IdIndex::IdIndex(const xercesc::DOMDocument* document) {
  if (document == nullptr) {
    return;
  }
  // The names the search goes by, in document order (KZ4XMLObject::findNodeById's walk).
  kz4::xml::ForEachIdAttribute(
      kz4::xml::NextInDocumentOrder<const xercesc::DOMNode>(document, document), document,
      [this](const xercesc::DOMNode* element, const XMLCh* raw) {
        std::string value = kz4::xml::FromXml(raw);
        if (!value.empty()) {
          std::vector<const xercesc::DOMNode*>& carriers = m_byName[value];
          if (carriers.empty() || carriers.back() != element) {
            carriers.push_back(element);
          }
        }
        return false;
      });
  // The names the uniqueness rule counts, each element once per value, met as
  // IdCarriedMoreThanOnce meets them: the elements below the document through elements only.
  std::vector<const xercesc::DOMNode*> pending = {document};
  while (!pending.empty()) {
    const xercesc::DOMNode* current = pending.back();
    pending.pop_back();
    if (current->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      for (std::string& value : CarriedIds(current)) {
        ++m_carriers[std::move(value)];
      }
    }
    for (const xercesc::DOMNode* child = current->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
        pending.push_back(child);
      }
    }
  }
}

bool IdIndex::Answers(std::string_view ids) {
  return !ids.empty() && ids.find('/') == std::string_view::npos;
}

const IdIndex* IdIndex::Of(const xercesc::DOMNode* node) {
  if (node == nullptr || t_attached.empty()) {
    return nullptr;
  }
  const xercesc::DOMNode* document = node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE
                                         ? node
                                         : node->getOwnerDocument();
  for (const auto& [attachedTo, index] : t_attached) {
    if (attachedTo == document) {
      return index;
    }
  }
  return nullptr;
}

void IdIndex::Attach(const xercesc::DOMDocument* document, const IdIndex* index) {
  if (document == nullptr) {
    return;
  }
  std::erase_if(t_attached, [document](const auto& entry) { return entry.first == document; });
  if (index != nullptr) {
    t_attached.emplace_back(document, index);
  }
}

const xercesc::DOMNode* IdIndex::FirstCarrier(const std::string& id,
                                              const xercesc::DOMNode* within) const {
  const auto found = m_byName.find(id);
  if (found == m_byName.end()) {
    return nullptr;
  }
  for (const xercesc::DOMNode* element : found->second) {
    if (within == nullptr || IsBelow(element, within)) {
      return element;
    }
  }
  return nullptr;
}

int IdIndex::CarrierCount(std::string_view id) const {
  const auto found = m_carriers.find(std::string(id));
  return found == m_carriers.end() ? 0 : found->second;
}

}  // namespace kz4::xades
