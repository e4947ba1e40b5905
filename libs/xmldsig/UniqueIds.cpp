#include "UniqueIds.h"

#include <map>
#include <string>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "XmlText.h"

namespace kz4::xmldsig {
namespace {

constexpr const char16_t* kIdNames[] = {u"Id", u"id"};

}  // namespace

void DeclareUniqueIds(xercesc::DOMDocument* document) {
  if (document == nullptr || document->getDocumentElement() == nullptr) {
    return;
  }
  std::map<std::u16string, std::vector<xercesc::DOMAttr*>> byValue;
  xercesc::DOMElement* root = document->getDocumentElement();
  // Depth first without recursion.
  for (xercesc::DOMElement* element = root; element != nullptr;) {
    for (const char16_t* name : kIdNames) {
      if (xercesc::DOMAttr* attribute = element->getAttributeNode(kz4::xml::XmlPtr(name))) {
        byValue[std::u16string(attribute->getValue())].push_back(attribute);
      }
    }
    if (xercesc::DOMElement* child = element->getFirstElementChild()) {
      element = child;
      continue;
    }
    while (element != nullptr && element != root && element->getNextElementSibling() == nullptr) {
      element = static_cast<xercesc::DOMElement*>(element->getParentNode());
    }
    element = element == nullptr || element == root ? nullptr : element->getNextElementSibling();
  }
  for (const auto& [value, attributes] : byValue) {
    if (attributes.size() == 1) {
      attributes.front()->getOwnerElement()->setIdAttributeNode(attributes.front(), true);
    }
  }
}

}  // namespace kz4::xmldsig
