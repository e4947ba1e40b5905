#include "UniqueIds.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

namespace kz4::xmldsig {
namespace {

constexpr const char16_t* kIdNames[] = {u"Id", u"id"};
constexpr std::u16string_view kXmlNamespace = u"http://www.w3.org/XML/1998/namespace";

// xml:id, an ID by its own Recommendation, which this parser does not know.
bool IsXmlId(const xercesc::DOMAttr* attribute) {
  return attribute->getNamespaceURI() != nullptr && attribute->getLocalName() != nullptr &&
         std::u16string_view(attribute->getNamespaceURI()) == kXmlNamespace &&
         std::u16string_view(attribute->getLocalName()) == u"id";
}

}  // namespace

void DeclareUniqueIds(xercesc::DOMDocument* document) {
  if (document == nullptr || document->getDocumentElement() == nullptr) {
    return;
  }
  std::map<std::u16string, std::vector<xercesc::DOMAttr*>> byValue;
  xercesc::DOMElement* root = document->getDocumentElement();
  // Depth first without recursion. Besides "Id" and "id", every attribute the document's own DTD
  // typed as an ID and every xml:id take part in the count: none may let one of two equal values
  // win.
  for (xercesc::DOMElement* element = root; element != nullptr;) {
    xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
      auto* attribute = static_cast<xercesc::DOMAttr*>(attributes->item(i));
      const std::u16string_view name(attribute->getName());
      if (attribute->isId() || name == kIdNames[0] || name == kIdNames[1] || IsXmlId(attribute)) {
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
    const bool unique = attributes.size() == 1;
    for (xercesc::DOMAttr* attribute : attributes) {
      attribute->getOwnerElement()->setIdAttributeNode(attribute, unique);
    }
  }
}

}  // namespace kz4::xmldsig
