// Lookups that only make sense on the ASN.1 form: the value that follows an object identifier,
// and the tag number of a context-specific element.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>

#include "AsciiCase.h"
#include "Asn1Xml.h"
#include "KZ4XMLObject.h"
#include "XmlText.h"

using xercesc::DOMNode;

namespace {

using kz4::text::ToUpperAscii;

// The leading decimal digits of the text, 0 without any; saturates instead of overflowing.
int LeadingDecimal(const std::string& text) {
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    value = std::min<long long>(value * 10 + (c - '0'), std::numeric_limits<int>::max());
  }
  return static_cast<int>(value);
}

}  // namespace

std::string KZ4XMLObject::getValueAfterOid(std::string& value, const char* oidHex,
                                           unsigned char* tag) {
  unsigned char ignoredTag = kAsn1NoMatch;
  unsigned char& outTag = tag != nullptr ? *tag : ignoredTag;
  outTag = kAsn1NoMatch;
  value.clear();
  const std::string wanted = ToUpperAscii(oidHex == nullptr ? "" : oidHex);
  for (const DOMNode* identifier : getElementsByName("OBJECT_IDENTIFIER")) {
    if (ToUpperAscii(nodeText(identifier)) != wanted) {
      continue;
    }
    const DOMNode* next = identifier->getNextSibling();
    while (next != nullptr && next->getNodeType() != DOMNode::ELEMENT_NODE) {
      next = next->getNextSibling();
    }
    if (next == nullptr) {
      continue;
    }
    // A document parsed without namespaces has no local names; its node name is the same then.
    const XMLCh* localName = next->getLocalName();
    outTag =
        Asn1TagFromName(kz4::xml::FromXml(localName != nullptr ? localName : next->getNodeName()));
    value = nodeText(next);
    return value;
  }
  return value;
}

int KZ4XMLObject::getOrder(const char* path, int index) {
  const std::string order = getAttribute(path, "ORDER", index);
  return order.empty() ? -1 : LeadingDecimal(order);
}
