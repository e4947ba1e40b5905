// The Id attribute values of one DOM document, gathered in one walk and then kept up to date by
// the code that changes the document, so that telling whether an Id is taken needs no walk.
// "In use" means what a walk of the whole document would find: a non-empty value of an attribute
// named "Id" in any case of its two letters, xml:id or one the DTD declares of type ID, on an
// element attached to the document: a reference to any of them would be ambiguous.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

class StreamedIds;

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

class IdsInUse {
 public:
  // Forgets every Id; the next question walks `document` (none: no Id is ever taken).
  void SetDocument(const xercesc::DOMNode* document);
  // The Ids of the signed document where the tree holds its root element alone (the streaming
  // route's): taken as well, as they would be in the whole document's tree (borrowed; null: none).
  void SetOutside(StreamedIds* outside) { m_outside = outside; }
  // Values the document's DTD declares as IDs where the tree lost its DTD: taken as well (sorted;
  // borrowed; null: none).
  void SetDeclared(const std::vector<std::string>* declared) { m_declared = declared; }

  // True when any of the "/"-separated Ids of `idList` is in use (an empty list never is).
  bool Taken(const std::string& idList);

  // The caller attached an element with this Id value, or is about to.
  void Add(const std::string& id);
  // The caller attached the element and everything under it / is about to take it all out.
  void AddTree(const xercesc::DOMNode* top);
  void RemoveTree(const xercesc::DOMNode* top);

 private:
  void Count(const xercesc::DOMNode* top, int step);
  void Gather();

  const xercesc::DOMNode* m_document = nullptr;
  StreamedIds* m_outside = nullptr;
  const std::vector<std::string>* m_declared = nullptr;
  bool m_gathered = false;
  // The number of attributes holding each value: the same value may be on several elements.
  std::unordered_map<std::string, int> m_counts;
};
