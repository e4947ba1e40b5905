// Editing of KZ4XMLObject at elements found by path or Id: values of template leaves, children
// replaced or extended from XML fragments, a raw fragment spliced into the serialised document,
// and removal.
#include <string>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMText.hpp>

#include "Asn1Text.h"
#include "DigestUtilities.h"
#include "KZ4XMLObject.h"
#include "XmlText.h"

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

constexpr int kSetElementCopyRootChildren = 1;  // the fragment brings its own root
constexpr int kSetElementKeepChildren = 2;      // append instead of replacing

constexpr size_t kPlaceholderBytes = 32;

// The data of every text and CDATA node below the element, in document order. Iterative: a
// fragment may nest deeper than the call stack would take.
std::u16string DescendantText(const DOMNode& element) {
  std::u16string text;
  const DOMNode* node = element.getFirstChild();
  while (node != nullptr) {
    const DOMNode::NodeType type = node->getNodeType();
    if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) {
      text += reinterpret_cast<const char16_t*>(node->getNodeValue());
    }
    if (const DOMNode* first = node->getFirstChild(); first != nullptr) {
      node = first;
      continue;
    }
    while (node != nullptr && node != &element && node->getNextSibling() == nullptr) {
      node = node->getParentNode();
    }
    node = (node == nullptr || node == &element) ? nullptr : node->getNextSibling();
  }
  return text;
}

// A new element of `document` with the source's qualified name (no namespace URI) holding one
// text node with the source's text content; attributes and child elements are not copied.
DOMElement* FlattenedCopy(DOMDocument& document, const DOMNode& source) {
  DOMElement* copy = document.createElement(source.getNodeName());
  const std::u16string text = DescendantText(source);
  copy->appendChild(document.createTextNode(kz4::xml::XmlPtr(text)));
  return copy;
}

// The elements a fragment brings: the element children of the parsed document's root element
// (the "<test>" wrapper, or the fragment's own root). The parsed object must outlive them.
bool ParseFragment(KZ4XMLObject& parsed, const std::string& text,
                   std::vector<const DOMNode*>& out) {
  if (parsed.setXml(text.c_str(), true) < 0) {
    return false;
  }
  const DOMDocument* document = parsed.getDocument();
  const DOMElement* wrapper = document == nullptr ? nullptr : document->getDocumentElement();
  if (wrapper == nullptr) {
    return false;
  }
  for (const DOMNode* child = wrapper->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    const XMLCh* name = child->getNodeName();
    if (child->getNodeType() == DOMNode::ELEMENT_NODE && name != nullptr && name[0] != 0) {
      out.push_back(child);
    }
  }
  return true;
}

// Where the serialised placeholder element lies: "<test", whatever the serialiser adds to its
// start tag, then the digits and "</test>". The element has no namespace, so under a default
// namespace the serialiser writes <test xmlns="">, which the plain placeholder text would miss.
std::pair<size_t, size_t> FindPlaceholder(const std::string& text, const std::string& digits) {
  const std::string tail = digits + "</test>";
  const size_t end = text.find(tail);
  if (end == std::string::npos || end == 0 || text[end - 1] != '>') {
    return {0, 0};
  }
  const size_t start = text.rfind("<test", end);
  if (start == std::string::npos || text.find('<', start + 1) < end ||
      (text[start + 5] != '>' && text[start + 5] != ' ')) {
    return {0, 0};
  }
  return {start, end + tail.size() - start};
}

std::string Wrapped(const char* fragment) {
  return std::string("<test>") + (fragment == nullptr ? "" : fragment) + "</test>";
}

}  // namespace

bool KZ4XMLObject::setValue(const char* path, const char* text, int index) {
  DOMNode* element = findNode(path, index);
  if (element == nullptr) {
    return false;
  }
  const std::u16string value = kz4::xml::ToXml(text == nullptr ? "" : text);
  try {
    // A leaf's first child is its value's text node. A leaf written without any value takes the
    // text itself, so an empty template element can be filled too.
    DOMNode* first = element->getFirstChild();
    (first != nullptr ? first : element)->setTextContent(kz4::xml::XmlPtr(value));
  } catch (...) {
    return false;
  }
  return true;
}

int KZ4XMLObject::setElement(const char* path, const char* fragment, int index, int flags) {
  DOMDocument* document = getDocument();
  if (document == nullptr) {
    return -1;
  }
  DOMNode* target = splitPath(path).empty() ? document : findNode(path, index);
  if (target == nullptr) {
    return -1;
  }
  // The fragment is parsed before anything changes, so that one that does not parse leaves the
  // target as it was.
  KZ4XMLObject parsed;
  std::vector<const DOMNode*> elements;
  const std::string text = (flags & kSetElementCopyRootChildren) != 0
                               ? std::string(fragment == nullptr ? "" : fragment)
                               : Wrapped(fragment);
  if (!ParseFragment(parsed, text, elements)) {
    return -1;
  }
  try {
    if ((flags & kSetElementKeepChildren) == 0) {
      while (DOMNode* child = target->getFirstChild()) {
        target->removeChild(child);
      }
    }
    for (const DOMNode* element : elements) {
      target->appendChild(FlattenedCopy(*document, *element));
    }
  } catch (...) {
    return -1;  // e.g. a second element under the document node
  }
  return 0;
}

int KZ4XMLObject::setIdElement(const char* path, const char* fragment, int index,
                               const char* idValue) {
  DOMDocument* document = getDocument();
  DOMNode* target = document == nullptr ? nullptr : findNode(path, index);
  if (target == nullptr) {
    return -1;
  }
  KZ4XMLObject parsed;
  std::vector<const DOMNode*> elements;
  if (!ParseFragment(parsed, Wrapped(fragment), elements)) {
    return -1;
  }
  const std::u16string id = kz4::xml::ToXml(idValue == nullptr ? "" : idValue);
  try {
    for (const DOMNode* element : elements) {
      DOMElement* copy = FlattenedCopy(*document, *element);
      if (!id.empty()) {
        copy->setAttribute(u"id", kz4::xml::XmlPtr(id));
      }
      target->appendChild(copy);
    }
  } catch (...) {
    return -1;
  }
  return 0;
}

int KZ4XMLObject::setElement2(const char* path, const char* /*text*/, int index) {
  return findNode(path, index) == nullptr ? -1 : 0;
}

int KZ4XMLObject::insertElement(const char* path, const char* fragment, int index,
                                DOMDocument* targetDocument, KZ4XMLObject* source,
                                std::string& output) {
  output.clear();
  if (targetDocument == nullptr || source == nullptr) {
    return -1;
  }
  DOMNode* element = findNode(path, index);
  if (element == nullptr || element->getOwnerDocument() != targetDocument) {
    return -1;
  }
  // Random digits make the placeholder's text unique in the serialised document.
  const std::string digits = BytesToHexText(GenerateRandomBytes(kPlaceholderBytes));
  const std::string placeholder = Wrapped(digits.c_str());
  KZ4XMLObject parsed;
  if (parsed.setXml(placeholder.c_str(), true) < 0 || parsed.getDocument() == nullptr ||
      parsed.getDocument()->getDocumentElement() == nullptr) {
    return -1;
  }
  try {
    DOMElement* copy = FlattenedCopy(*targetDocument, *parsed.getDocument()->getDocumentElement());
    element->appendChild(copy);
    // The placeholder goes to the second element position: after the first element child.
    int elements = 0;
    for (DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (child->getNodeType() == DOMNode::ELEMENT_NODE && ++elements == 2) {
        if (child != copy) {
          element->insertBefore(copy, child);
        }
        break;
      }
    }
  } catch (...) {
    return -1;
  }
  output = source->getXml();
  if (const auto [at, length] = FindPlaceholder(output, digits); length != 0 && at > 0) {
    output.replace(at, length, fragment == nullptr ? "" : fragment);
  }
  return 0;
}

int KZ4XMLObject::delElement(const char* path, int index) {
  DOMNode* element = findNode(path, index);
  if (element == nullptr) {
    return 1;
  }
  DOMNode* parent = element->getParentNode();
  if (parent == nullptr) {
    return -1;
  }
  try {
    parent->removeChild(element);  // the document keeps the memory until it is released
  } catch (...) {
    return -1;
  }
  return 0;
}

int KZ4XMLObject::delElementById(const char* idList) {
  DOMNode* element = findNodeById(idList);
  DOMNode* parent = element == nullptr ? nullptr : element->getParentNode();
  if (parent == nullptr) {
    return -1;
  }
  try {
    parent->removeChild(element);
  } catch (...) {
    return -1;
  }
  return 0;
}
