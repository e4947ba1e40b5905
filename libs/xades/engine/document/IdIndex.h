// The Id attributes of one parsed document, read in one walk: for each value the elements that
// carry it by the name the engine's Id search goes by (an attribute named Id in any case, no
// prefix, the value as written), in document order, and how many elements carry it by the names
// the uniqueness rule counts (IdCarriedMoreThanOnce). A reader attaches it to its document while
// the tree stays as it was read, so that a signature with many references finds each target and
// its count without walking the whole document again; the lookups it replaces consult it through
// the document (Of) and walk the tree as before when none is attached. The attachment is one
// table for the process, so that an index let go on any thread answers no more on every thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace kz4::xades {

class IdIndex {
 public:
  // Reads every Id attribute of the document.
  explicit IdIndex(const xercesc::DOMDocument* document);
  IdIndex(const IdIndex&) = delete;
  IdIndex& operator=(const IdIndex&) = delete;

  // Whether the index answers for ids: one value, not empty, without the "/" that separates
  // several (a list is searched by walking the tree).
  static bool Answers(std::string_view ids);
  // Reads the document's Ids and attaches the index to it until Detach.
  static std::shared_ptr<const IdIndex> Attached(const xercesc::DOMDocument* document);
  // Takes the index off its document (another index attached to it since stays).
  static void Detach(const std::shared_ptr<const IdIndex>& index);
  // The index attached to the document node belongs to (or that is), or null; the answer keeps
  // the index alive while it is used.
  static std::shared_ptr<const IdIndex> Of(const xercesc::DOMNode* node);

  // The first element in document order that carries id by the search's name strictly below
  // within (null: anywhere in the document); null when none does.
  const xercesc::DOMNode* FirstCarrier(const std::string& id,
                                       const xercesc::DOMNode* within) const;
  // How many elements carry id by the uniqueness rule's names.
  int CarrierCount(std::string_view id) const;

 private:
  const xercesc::DOMNode* m_document = nullptr;
  std::unordered_map<std::string, std::vector<const xercesc::DOMNode*>> m_byName;
  std::unordered_map<std::string, int> m_carriers;
};

}  // namespace kz4::xades
