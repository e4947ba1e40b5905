// Namespace prefixes of a signature document, the splice that writes an edited document back
// without touching the signed bytes, and the namespace declarations in scope of a node.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AsciiCase.h"
#include "BoundaryGuard.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSignatureChecks.h"
#include "XmlCanonicalisers.h"
#include "XmlElementSpans.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace {


using kz4::xml::FromXml;

using kz4::text::ToUpperAscii;

// The local part of a qualified name (after the first colon, or all of it).
std::string LocalPart(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The prefix of a qualified name as written (before the first colon), or empty.
std::string PrefixPart(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// A text shorter than head compares unequal, so callers need no length check.
bool StartsWith(const std::string& text, const char* head) {
  return text.compare(0, std::strlen(head), head) == 0;
}

// Attributes such as xml:lang count as well as xmlns ones, so CollectNamespaceDeclarations also
// picks them up from ancestors. The colon belongs to the match: a name that merely begins with the
// letters xmlns is not taken.
bool IsDeclarationName(const std::string& name) {
  return StartsWith(name, "xmlns:") || StartsWith(name, "xml:") || name == "xmlns" || name == "xml";
}

// The first value noted under a name wins and later ones are dropped. CollectNamespaceDeclarations
// relies on this: it walks outwards, so an inner declaration hides an outer one of the same name.
// The parameters run name then value, while the entry is filled value first.
void AddOnce(std::vector<NamespaceDeclaration>& list, std::string name, std::string value) {
  for (const NamespaceDeclaration& entry : list) {
    if (entry.name == name) {
      return;
    }
  }
  list.push_back({std::move(value), std::move(name)});
}

// A value written between double quotes, so that the start tag stays well-formed whatever the
// value holds.
std::string QuotedValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Tab, line feed and carriage return go out as character references, because a parser turns
      // the raw characters into blanks when it normalises an attribute value.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Removes the namespace declarations written on the start tag that begins at open.
void RemoveTagDeclarations(std::string& text, size_t open) {
  size_t close = text.find('>', open);
  while (close != std::string::npos) {
    // Prefixed declarations are looked for first and the default one only when none is left before
    // the end of the tag; the loop ends when neither is found there.
    size_t at = text.find("xmlns:", open + 1);
    if (at == std::string::npos || at >= close) {
      at = text.find("xmlns=", open + 1);
      if (at == std::string::npos || at >= close) {
        return;
      }
    }
    size_t end = text.find(' ', at);
    if (end == std::string::npos || end >= close) {
      // The last attribute of the tag: through the closing quote of its value.
      end = close;
      // Ending at the quote rather than at the closing bracket keeps the slash of an empty-element
      // tag, which would otherwise be erased with the declaration.
      const size_t equals = text.find('=', at);
      if (equals != std::string::npos && equals < close) {
        const size_t quote = text.find_first_of("\"'", equals);
        if (quote != std::string::npos && quote < close) {
          const size_t closing = text.find(text[quote], quote + 1);
          if (closing != std::string::npos) {
            end = closing + 1;
          }
        }
      }
    }
    // The blank before the name goes too, and the one after the value stays to separate the next
    // attribute. For a one-letter element name followed by xmlns:x="u" b="1", at is 3 and end is
    // 14, so 12 characters from index 2 go and b="1" follows the name after one blank. The end of
    // the tag has moved, hence the new search.
    text.erase(at - 1, end - (at - 1));
    close = text.find('>', open);
  }
}

}  // namespace

// Walks the tree below start depth first and appends one entry to each of the three lists for
// every signature, so equal indexes belong together. The start node itself is not tested; its
// children have the depth passed in. Returns the number found in this subtree.
int32_t KZ4XAdES::FindPrefixRec(xercesc::DOMNode* start, std::vector<xercesc::DOMNode*>& foundNodes,
                                std::vector<int32_t>& depths, std::vector<std::string>& prefixes,
                                int32_t depth) {
  if (start == nullptr) {
    return 0;
  }
  int32_t count = 0;
  for (xercesc::DOMNode* child = start->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
      continue;
    }
    const std::string name = FromXml(child->getNodeName());
    // A Signature in the XML-DSig namespace, wherever its prefix (or the default namespace) is
    // declared: on the element itself or on an ancestor.
    if (LocalPart(ToUpperAscii(name)) == "SIGNATURE" && NamespaceOf(child) == kz4::uri::kXmlDsig) {
      foundNodes.push_back(child);
      depths.push_back(depth);
      prefixes.push_back(PrefixPart(name));
      ++count;
    }
    // The search goes on inside a signature already found, so nested signatures are listed too,
    // with a greater depth.
    count += FindPrefixRec(child, foundNodes, depths, prefixes, depth + 1);
  }
  return count;
}

// Returns 0 when there is no signature, 1 when one is found without qualifying properties, and 2
// when both are found. Nodes are appended, the signature first and the qualifying properties
// second, and they still belong to the tree of start. The xadesPrefix is written only for the
// result 2, and dsPrefix is left alone for 0.
int32_t KZ4XAdES::GetPrefix(xercesc::DOMNode* start, std::string& dsPrefix,
                            std::string& xadesPrefix, std::vector<xercesc::DOMNode*>& nodes) {
  std::vector<xercesc::DOMNode*> found;
  std::vector<int32_t> depths;
  std::vector<std::string> prefixes;
  if (FindPrefixRec(start, found, depths, prefixes, 0) <= 0 || found.empty()) {
    return 0;
  }
  // The shallowest signature; min_element keeps the first of equally deep ones.
  const size_t chosen =
      static_cast<size_t>(std::min_element(depths.begin(), depths.end()) - depths.begin());
  // With depths 2, 1, 1 the index is 1: the first signature at depth 1 is taken although a deeper
  // one comes earlier in the document.
  xercesc::DOMNode* signature = found[chosen];
  nodes.push_back(signature);
  dsPrefix = prefixes[chosen];

  // Object is looked up under the signature's own prefix, or bare when the signature uses the
  // default namespace.
  const std::string path = dsPrefix.empty() ? "Object" : dsPrefix + ":Object";
  KZ4XMLObject query;
  query.setDoc(signature);
  const int objectCount = query.getCount(path.c_str());
  for (int i = 0; i < objectCount; ++i) {
    const xercesc::DOMNode* object = query.findNode(path.c_str(), i);
    if (object == nullptr) {
      continue;
    }
    // Line breaks and comments before the first element are skipped. Only that first element is
    // examined; if it is something else, the search moves on to the next Object.
    xercesc::DOMNode* first = object->getFirstChild();
    while (first != nullptr && first->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
      first = first->getNextSibling();
    }
    if (first == nullptr) {
      continue;
    }
    const std::string name = FromXml(first->getNodeName());
    if (LocalPart(ToUpperAscii(name)) == "QUALIFYINGPROPERTIES") {
      xadesPrefix = PrefixPart(name);
      nodes.push_back(first);
      return 2;
    }
  }
  return 1;
}

// Returns a bit mask: 1 when the signature prefix was copied, 2 when the XAdES prefix was, 3 for
// both, and -1 on failure. A null or empty documentText means the stored signature document is
// read.
int32_t KZ4XAdES::GetPrefixEx(char* xadesPrefix, uint32_t* xadesSize, char* dsPrefix,
                              uint32_t* dsSize, const char* documentText) try {
  const char* text = (documentText != nullptr && documentText[0] != '\0')
                         ? documentText
                         : m_signatureDocument.c_str();
  if (text[0] == '\0') {
    return -1;
  }
  KZ4XMLObject document;
  if (document.setXml(text, true) < 0 || document.getDoc() == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  std::string ds;
  std::string xades;
  // These point into the tree held by document and must not be used after it is gone; the prefixes
  // are copies.
  std::vector<xercesc::DOMNode*> nodes;
  // Anything below 2 is refused, so a signature without qualifying properties fails here even
  // though its own prefix is known.
  if (GetPrefix(document.getDoc(), ds, xades, nodes) != 2) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", "SignXadesXL - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 1852");
    return -1;
  }
  int32_t bits = 0;
  if (dsPrefix != nullptr && dsSize != nullptr && *dsSize >= ds.size()) {
    std::memcpy(dsPrefix, ds.c_str(), ds.size() + 1);
    bits |= 1;
  }
  if (xadesPrefix != nullptr && xadesSize != nullptr && *xadesSize >= xades.size()) {
    std::memcpy(xadesPrefix, xades.c_str(), xades.size() + 1);
    bits |= 2;
  }
  // Both lengths are reported without the terminating zero, whether or not the prefix was copied.
  // A call with null buffers therefore returns 0 and still delivers the lengths.
  if (xadesSize != nullptr) {
    *xadesSize = static_cast<uint32_t>(xades.size());
  }
  if (dsSize != nullptr) {
    *dsSize = static_cast<uint32_t>(ds.size());
  }
  return bits;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetPrefixEx", -1);
}

// Takes from the edited document only what lies between the end of the signed properties and the
// last Object end tag; the rest comes byte for byte from the stored text. Edits made elsewhere in
// the tree do not reach result. On -1 result is unchanged, and storing the new text is left to the
// caller.
int32_t KZ4XAdES::KZ4SetDomToSign(xercesc::DOMDocument* document, std::string dsPrefix,
                                  std::string xadesPrefix, std::string& result) {
  const std::string& stored = m_signatureDocument;
  if (stored.empty()) {
    return -1;
  }
  // A prefix may come with or without its colon: "ds" becomes "ds:", "ds:" stays, and an empty one
  // stays empty so that the end tags are searched for unprefixed.
  for (std::string* prefix : {&dsPrefix, &xadesPrefix}) {
    if (!prefix->empty() && prefix->back() != ':') {
      *prefix += ':';
    }
  }
  const std::string signedEnd = "</" + xadesPrefix + "SignedProperties>";
  const std::string objectEnd = "</" + dsPrefix + "Object>";
  const std::string fresh = SerializeNode(document);
  if (fresh.empty()) {
    return -1;
  }
  // (a) just after the last end of the signed properties, (b) at the last Object end tag.
  const auto positions = [&](const std::string& text, size_t& a, size_t& b) {
    a = text.rfind(signedEnd);
    b = text.rfind(objectEnd);
    if (a == std::string::npos || b == std::string::npos) {
      return false;
    }
    a += signedEnd.size();
    // An Object end before the signed properties' end is refused; the length freshB - freshA below
    // would wrap around. Equal positions are allowed and mean an empty middle part.
    return b >= a;
  };
  size_t storedA = 0;
  size_t storedB = 0;
  size_t freshA = 0;
  size_t freshB = 0;
  if (!positions(stored, storedA, storedB) || !positions(fresh, freshA, freshB)) {
    return -1;
  }
  // If the stored text is head, A, tail and the fresh one is other head, B, other tail, the result
  // is head, B, tail. The new string is complete before it is assigned, so result may be the
  // stored document itself.
  result =
      stored.substr(0, storedA) + fresh.substr(freshA, freshB - freshA) + stored.substr(storedB);
  return 0;
}

// Walks from node up to the root, so the unsorted list runs from the innermost declaration
// outwards. A null node gives an empty list, and a node that is not an element adds nothing itself
// but its ancestors still count.
std::vector<NamespaceDeclaration> CollectNamespaceDeclarations(const xercesc::DOMNode* node,
                                                               int sorted) {
  std::vector<NamespaceDeclaration> list;
  for (const xercesc::DOMNode* current = node; current != nullptr;
       current = current->getParentNode()) {
    if (current->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
      continue;
    }
    // The element's own namespace is noted before its attributes, since an element built through
    // the DOM can have a namespace without a declaration attribute. An element ds:Object
    // contributes xmlns:ds, an unprefixed one xmlns.
    const std::string uri = FromXml(current->getNamespaceURI());
    if (!uri.empty()) {
      const std::string name = FromXml(current->getNodeName());
      const size_t colon = name.find(':');
      AddOnce(list,
              colon != std::string::npos && colon > 0 ? "xmlns:" + name.substr(0, colon)
                                                      : std::string("xmlns"),
              uri);
    }
    const xercesc::DOMNamedNodeMap* attributes = current->getAttributes();
    const XMLSize_t attributeCount = attributes == nullptr ? 0 : attributes->getLength();
    for (XMLSize_t i = 0; i < attributeCount; ++i) {
      const xercesc::DOMNode* attribute = attributes->item(i);
      std::string name = FromXml(attribute->getNodeName());
      if (IsDeclarationName(name)) {
        AddOnce(list, std::move(name), FromXml(attribute->getNodeValue()));
      }
    }
  }
  if (sorted == 1) {
    // Names are unique, so a stable sort gives the insertion order the callers rely on.
    std::stable_sort(list.begin(), list.end(),
                     [](const NamespaceDeclaration& a, const NamespaceDeclaration& b) {
                       // The order is by character value: xml:lang comes before xmlns, because a
                       // colon sorts before n, and xmlns comes before xmlns:a, being its
                       // beginning.
                       return a.name < b.name;
                     });
  }
  return list;
}

// Gives the text of an element the declarations that are in scope of node, including inherited
// ones, so that it can be read apart from its document. The text is taken by value, so the
// caller's string is not changed.
std::string AddNamespaceDeclarations(const xercesc::DOMNode* node, std::string elementText) {
  const std::vector<NamespaceDeclaration> declarations = CollectNamespaceDeclarations(node, 1);
  const size_t open = elementText.find('<');
  if (open != std::string::npos && elementText.find('>', open) != std::string::npos) {
    // The start tag is rewritten apart and put back once: the element's content, however long,
    // moves once rather than once for every declaration taken out or put in.
    const size_t tagEnd = kz4::xades::MarkupEnd(elementText, open);
    // Without a markup end the span stays npos, which substr and replace both read as up to the
    // end of the text.
    const size_t span = tagEnd == std::string::npos ? tagEnd : tagEnd - open;
    std::string tag = elementText.substr(open, span);
    // The tag's own declarations are taken out first, because the collected list holds those of
    // node as well, and an attribute name may stand only once in a tag.
    RemoveTagDeclarations(tag, 0);
    const size_t close = tag.find('>');
    // In a tag with attributes the first blank follows the element name, so the declarations land
    // ahead of the other attributes. Each entry brings its own leading blank, and the existing one
    // then separates the last entry from what follows.
    const size_t blank = tag.find(' ');
    const size_t insertAt = blank != std::string::npos && blank < close ? blank : close;
    std::string written;
    for (const NamespaceDeclaration& entry : declarations) {
      written += ' ' + entry.name + "=\"" + QuotedValue(entry.value) + '"';
    }
    tag.insert(insertAt, written);
    elementText.replace(open, span, tag);
  }
  // These two steps also run when no start tag was found and nothing was rewritten.
  ExpandEmptyTags(elementText);
  CanonicalizeAndStripProlog(elementText);
  return elementText;
}
