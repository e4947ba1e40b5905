/*
 * Turns a DOM element or a whole document into canonical text through the XML security library,
 * and keeps a running count per thread of the bytes produced. InclusivePrefixesOf reads from a
 * method element the prefix list that CanonicalNodeText takes for exclusive canonicalisation.
 * Refused nodes and the library's own exceptions come back as false.
 */
#include "CanonicalNodeText.h"

#include <memory>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xsec/canon/XSECC14n20010315.hpp>
#include <xsec/framework/XSECException.hpp>

#include "KZ4XMLSignatureChecks.h"
#include "XmlSecurityStart.h"
#include "XmlText.h"

using xercesc::DOMNode;

namespace {

// Each thread counts for itself, so no lock is needed and a reading covers only work done on the
// calling thread.
thread_local uint64_t t_canonicalBytesWritten = 0;

}  // namespace

uint64_t CanonicalBytesWritten() { return t_canonicalBytesWritten; }

bool CanonicalNodeText(const DOMNode* element, const XmlDsigCanonicalization& method,
                       const std::string& inclusivePrefixes, std::string& out) {
  const bool wholeDocument = element != nullptr && element->getNodeType() == DOMNode::DOCUMENT_NODE;
  if (element == nullptr || (!wholeDocument && (element->getNodeType() != DOMNode::ELEMENT_NODE ||
                                                element->getOwnerDocument() == nullptr))) {
    return false;
  }
  kz4::xml::StartXmlSecurity();
  try {
    // A document is written whole: the nodes around its document element (processing
    // instructions, and comments where the method keeps them) belong to it.
    auto* document = wholeDocument
                         ? static_cast<xercesc::DOMDocument*>(const_cast<DOMNode*>(element))
                         : element->getOwnerDocument();
    const std::unique_ptr<XSECC14n20010315> made =
        wholeDocument ? std::make_unique<XSECC14n20010315>(document)
                      : std::make_unique<XSECC14n20010315>(document, const_cast<DOMNode*>(element));
    XSECC14n20010315& canon = *made;
    canon.setCommentsProcessing(method.withComments);
    // An inclusive method ignores inclusivePrefixes, even when the list is not empty.
    if (method.exclusive) {
      if (inclusivePrefixes.empty()) {
        canon.setExclusive();
      } else {
        // The canonicaliser reads the list from a writable text of its own.
        std::vector<char> list(inclusivePrefixes.begin(), inclusivePrefixes.end());
        // setExclusive gets a bare pointer without a length, so the list must end in a null
        // character.
        list.push_back('\0');
        canon.setExclusive(list.data());
      }
    }
    // Gathered apart from out, so an exception midway leaves the caller's text untouched and the
    // byte count unraised.
    std::string text;
    unsigned char chunk[4096];
    XMLSize_t read = 0;
    while ((read = canon.outputBuffer(chunk, sizeof(chunk))) > 0) {
      text.append(reinterpret_cast<const char*>(chunk), read);
    }
    t_canonicalBytesWritten += text.size();
    out = std::move(text);
    return true;
  } catch (const XSECException&) {
    return false;
  } catch (const xercesc::DOMException&) {
    return false;
  }
}

// Takes the first child element with that local name, whatever its namespace. A null method, no
// such child or no PrefixList attribute all give an empty string, which CanonicalNodeText treats
// as exclusive canonicalisation without a list.
std::string InclusivePrefixesOf(const DOMNode* method) {
  for (const DOMNode* child = method == nullptr ? nullptr : method->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
        LocalNameOf(child) == "InclusiveNamespaces") {
      const auto* element = static_cast<const xercesc::DOMElement*>(child);
      return kz4::xml::FromXml(element->getAttribute(kz4::xml::ToXml("PrefixList").c_str()));
    }
  }
  return {};
}
