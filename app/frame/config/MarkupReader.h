// Reads a small XML document the way the settings loaders walk it: elements are found forward
// among the siblings of the current level, entered and left again. The document is parsed with
// the suite's safe parser settings (no DTD, no outside entities).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class MarkupReader {
 public:
  MarkupReader();
  ~MarkupReader();
  MarkupReader(const MarkupReader&) = delete;
  MarkupReader& operator=(const MarkupReader&) = delete;

  // Parses the text; false (and nothing to find) when it is no well-formed document.
  bool SetDoc(std::string_view text);

  // Finds the next element of that name after the current one at the current level; it becomes
  // the current one. False when there is none (the position is kept).
  bool FindElem(std::string_view name);
  // The current element's children become the level searched; false without a current element.
  bool IntoElem();
  // Back to the parent's level, with the parent as the current element.
  bool OutOfElem();

  // Attribute of the current element; empty when it has none of that name.
  std::string GetAttrib(std::string_view name) const;
  // Text of the current element (its text and CDATA children joined).
  std::string GetData() const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> m_parsed;
  xercesc::DOMElement* m_level = nullptr;    // null: the document level
  xercesc::DOMElement* m_current = nullptr;  // null: before the first element
};
