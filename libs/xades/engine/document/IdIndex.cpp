#include "IdIndex.h"

#include <mutex>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLSignatureChecks.h"
#include "XmlText.h"
#include "XmlTreeWalk.h"

namespace kz4::xades {
namespace {

// The indexes attached, by document, for every thread: a reader attaches one for its own tree and
// takes it off before the tree changes or goes, on whichever thread that happens (a DOM user-data
// entry would make releasing the document visit every node). The table holds no index alive: one
// its owner let go without taking it off answers no more.
struct Attachments {
  std::mutex mutex;
  std::unordered_map<const xercesc::DOMNode*, std::weak_ptr<const IdIndex>> byDocument;
};

Attachments& TheAttachments() {
  // Never destroyed: a reader held by a static object may let its index go while the process ends.
  static Attachments* const attachments = std::make_unique<Attachments>().release();
  return *attachments;
}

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

IdIndex::IdIndex(const xercesc::DOMDocument* document) : m_document(document) {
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

std::shared_ptr<const IdIndex> IdIndex::Attached(const xercesc::DOMDocument* document) {
  auto index = std::make_shared<const IdIndex>(document);
  if (document != nullptr) {
    Attachments& attachments = TheAttachments();
    const std::lock_guard lock(attachments.mutex);
    attachments.byDocument[document] = index;
  }
  return index;
}

void IdIndex::Detach(const std::shared_ptr<const IdIndex>& index) {
  if (index == nullptr || index->m_document == nullptr) {
    return;
  }
  Attachments& attachments = TheAttachments();
  const std::lock_guard lock(attachments.mutex);
  const auto found = attachments.byDocument.find(index->m_document);
  if (found != attachments.byDocument.end() && found->second.lock() == index) {
    attachments.byDocument.erase(found);
  }
}

std::shared_ptr<const IdIndex> IdIndex::Of(const xercesc::DOMNode* node) {
  if (node == nullptr) {
    return nullptr;
  }
  const xercesc::DOMNode* document = node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE
                                         ? node
                                         : node->getOwnerDocument();
  Attachments& attachments = TheAttachments();
  const std::lock_guard lock(attachments.mutex);
  const auto found = attachments.byDocument.find(document);
  return found == attachments.byDocument.end() ? nullptr : found->second.lock();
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
