// Bounds the text that entity references in one document can produce, in bytes and not only in
// number of references. Xerces counts expansions (each reference replaced, nested ones too) and
// stops at its security manager's limit; one expansion produces at most the replacement text of
// the longest entity declared. Once the internal DTD subset has been read, the count limit is
// lowered so that count times that longest text stays within the byte limit: a megabyte entity
// used many times, or a few kilobytes of nested declarations that multiply into gigabytes, stop
// with the fatal error "entity expansions ... limit" before the text is built. Content and
// attribute values are both covered, as the scanner counts references in either.
//
// References in the default values of attribute-list declarations are expanded while the DTD is
// read, and Xerces counts none of them. An attribute-list declaration is therefore refused when
// an entity declared before it expands (fully, through nested references) to more than the byte
// limit shared by the count limit's worth of references.
#pragma once

#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kz4::xml {

// The setting KZ4_XML_MAX_ENTITY_BYTES, else 10 MiB: far above what entities in signed
// documents produce (short names and phrases), far below what fills the memory.
inline constexpr uint64_t kDefaultMaxEntityBytes = 10 * 1024 * 1024;
uint64_t MaxEntityExpansionBytes();

class EntityExpansionBudget {
 public:
  // At the start of each document: the count limit alone, until the subset is read.
  void Start(xercesc::XMLScanner& scanner);
  void Declared(const xercesc::DTDEntityDecl& entity);
  // At the end of the internal subset: the count limit the byte limit allows.
  void EndOfDeclarations(xercesc::XMLScanner& scanner);
  // At the start of an attribute-list declaration: false when it must be refused.
  bool AttributeListAllowed();
  // The text of the fatal error for a refused attribute-list declaration.
  static std::string AttributeListRefusal();

 private:
  // Nested references followed at most this deep.
  static constexpr unsigned kMaxReferenceDepth = 64;
  // UTF-16 units of the entity's text with every nested reference replaced, at most `cap`.
  // `provisional` is set when a name it uses is not declared yet.
  uint64_t ExpandedUnits(const std::u16string& name, uint64_t cap, unsigned depth,
                         bool& provisional);

  xercesc::SecurityManager m_manager;
  XMLSize_t m_longestText = 0;
  std::unordered_map<std::u16string, std::u16string> m_generalEntities;  // name -> text
  std::unordered_map<std::u16string, uint64_t> m_expandedUnits;         // final results
  std::unordered_set<std::u16string> m_inProgress;
  std::vector<std::u16string> m_unchecked;  // declared since the last attribute-list check
};

// The scanner behind a SAX2 reader, which does not give it out itself: its validator knows it.
xercesc::XMLScanner* ScannerOf(xercesc::XMLValidator* validator);

}  // namespace kz4::xml
