/*
 * Parses XML text into a DOM tree and walks it with a cursor of two pointers: the element whose
 * children are searched and the element found last. SetDoc comes first and puts the cursor before
 * the root. FindElem then moves forward among siblings, IntoElem and OutOfElem shift the cursor a
 * level down or up, and GetAttrib and GetData read the element found last. Both pointers lead into
 * the tree that the parser in m_parsed owns, so they must be cleared whenever that is replaced.
 */
#include "MarkupReader.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

// The parser's platform services, started once for the program and ended at its exit.
class XercesUse {
 public:
  XercesUse() { xercesc::XMLPlatformUtils::Initialize(); }
  ~XercesUse() { xercesc::XMLPlatformUtils::Terminate(); }
};

// The local static is built at the first call, under the language's thread-safe guard, so the
// platform is up before any parser is made.
void StartXerces() {
  static const XercesUse use;
}

xercesc::DOMElement* NextElement(xercesc::DOMNode* node) {
  for (; node != nullptr; node = node->getNextSibling()) {
    if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      return static_cast<xercesc::DOMElement*>(node);
    }
  }
  return nullptr;
}

}  // namespace

struct MarkupReader::Parsed {
  kz4::xml::DomParserPtr parser;
  xercesc::DOMElement* root = nullptr;
};

MarkupReader::MarkupReader() = default;
MarkupReader::~MarkupReader() = default;

bool MarkupReader::SetDoc(std::string_view text) {
  m_parsed.reset();
  m_level = nullptr;
  m_current = nullptr;
  StartXerces();
  try {
    auto parsed = std::make_unique<Parsed>();
    parsed->parser = kz4::xml::CreateSafeDomParser();
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()),
                                           text.size(), "settings");
    parsed->parser->parse(input);
    xercesc::DOMDocument* document = parsed->parser->getDocument();
    // The parser can count errors without throwing, so the count is checked besides the catch
    // below.
    if (parsed->parser->getErrorCount() != 0 || document == nullptr ||
        document->getDocumentElement() == nullptr) {
      return false;
    }
    parsed->root = document->getDocumentElement();
    // Stored only once the parse has passed; after a failure m_parsed stays null and FindElem
    // returns false.
    m_parsed = std::move(parsed);
    return true;
  } catch (...) {
    return false;
  }
}

bool MarkupReader::FindElem(std::string_view name) {
  if (m_parsed == nullptr) {
    return false;
  }
  xercesc::DOMElement* candidate = nullptr;
  if (m_level == nullptr) {
    // The document level holds the one root element.
    candidate = m_current == nullptr ? m_parsed->root : nullptr;
  } else {
    // The search never turns back: among children A, B, A, two searches for A give the first and
    // the third, and a search for B then fails.
    candidate = NextElement(m_current == nullptr ? m_level->getFirstChild()
                                                 : m_current->getNextSibling());
  }
  const std::u16string wanted = kz4::xml::ToXml(name);
  while (candidate != nullptr) {
    if (std::u16string_view(reinterpret_cast<const char16_t*>(candidate->getTagName())) == wanted) {
      m_current = candidate;
      return true;
    }
    candidate = m_level == nullptr ? nullptr : NextElement(candidate->getNextSibling());
  }
  return false;
}

bool MarkupReader::IntoElem() {
  if (m_current == nullptr) {
    return false;
  }
  m_level = m_current;
  // With no current element the next FindElem starts at the first child.
  m_current = nullptr;
  return true;
}

bool MarkupReader::OutOfElem() {
  if (m_level == nullptr) {
    return false;
  }
  m_current = m_level;
  xercesc::DOMNode* parent = m_level->getParentNode();
  // The root's parent is the document node, not an element, so leaving the root's children gives
  // null, the document level.
  m_level = parent != nullptr && parent->getNodeType() == xercesc::DOMNode::ELEMENT_NODE
                ? static_cast<xercesc::DOMElement*>(parent)
                : nullptr;
  return true;
}

std::string MarkupReader::GetAttrib(std::string_view name) const {
  if (m_current == nullptr) {
    return {};
  }
  return kz4::xml::FromXml(m_current->getAttribute(kz4::xml::XmlPtr(kz4::xml::ToXml(name))));
}

std::string MarkupReader::GetData() const {
  if (m_current == nullptr) {
    return {};
  }
  std::string text;
  // Only direct children are joined: for "x", a nested element holding "y", then "z", the result
  // is "xz".
  for (xercesc::DOMNode* child = m_current->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    const auto type = child->getNodeType();
    if (type == xercesc::DOMNode::TEXT_NODE || type == xercesc::DOMNode::CDATA_SECTION_NODE) {
      text += kz4::xml::FromXml(child->getNodeValue());
    }
  }
  return text;
}
