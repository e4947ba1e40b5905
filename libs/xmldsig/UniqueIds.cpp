#include "UniqueIds.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>

#include "XmlText.h"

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

// The attributes that name an element by ID, by value, in document order.
std::map<std::u16string, std::vector<xercesc::DOMAttr*>> IdAttributes(
    xercesc::DOMDocument* document) {
  std::map<std::u16string, std::vector<xercesc::DOMAttr*>> byValue;
  if (document == nullptr || document->getDocumentElement() == nullptr) {
    return byValue;
  }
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
  return byValue;
}

// How many elements carry the value among the attributes.
size_t ElementCount(const std::vector<xercesc::DOMAttr*>& attributes) {
  std::set<const xercesc::DOMElement*> elements;
  for (const xercesc::DOMAttr* attribute : attributes) {
    elements.insert(attribute->getOwnerElement());
  }
  return elements.size();
}

}  // namespace

AmbiguousIds DeclareUniqueIds(xercesc::DOMDocument* document) {
  AmbiguousIds ambiguous;
  for (const auto& [value, attributes] : IdAttributes(document)) {
    const size_t count = ElementCount(attributes);
    for (xercesc::DOMAttr* attribute : attributes) {
      attribute->getOwnerElement()->setIdAttributeNode(attribute, count == 1);
    }
    if (count > 1) {
      ambiguous[value] = count;
    }
  }
  return ambiguous;
}

std::optional<std::u16string> NamedId(const XMLCh* uri) {
  if (uri == nullptr || uri[0] != u'#') {
    return std::nullopt;
  }
  const std::u16string_view text(uri + 1);
  // xml-security-c takes the ID up to the quote that closes it and passes over what follows
  // ("#xpointer(id('o') )" and "#xpointer(id('o'))[1]" name "o" too).
  for (const std::u16string_view quote : {u"'", u"\""}) {
    const std::u16string open = u"xpointer(id(" + std::u16string(quote);
    if (!text.starts_with(open)) {
      continue;
    }
    const size_t close = text.find(quote, open.size());
    if (close != std::u16string_view::npos && close > open.size()) {
      return std::u16string(text.substr(open.size(), close - open.size()));
    }
  }
  if (text.empty() || text.starts_with(u"xpointer(")) {
    return std::nullopt;
  }
  return std::u16string(text);
}

std::optional<std::string> AmbiguousReference(const AmbiguousIds& ambiguous,
                                              const DSIGReferenceList* references) {
  for (DSIGReferenceList::size_type i = 0; references != nullptr && i < references->getSize();
       ++i) {
    const DSIGReference* reference = references->item(i);
    if (const std::optional<std::u16string> id = NamedId(reference->getURI())) {
      if (const auto carried = ambiguous.find(*id); carried != ambiguous.end()) {
        return "Reference URI=\"" + kz4::xml::FromXml(reference->getURI()) +
               "\" is ambiguous: " + std::to_string(carried->second) +
               " elements carry the ID \"" + kz4::xml::FromXml(id->c_str()) + "\".";
      }
    }
    if (reference->isManifest()) {
      if (std::optional<std::string> refusal =
              AmbiguousReference(ambiguous, reference->getManifestReferenceList())) {
        return refusal;
      }
    }
  }
  return std::nullopt;
}

}  // namespace kz4::xmldsig
