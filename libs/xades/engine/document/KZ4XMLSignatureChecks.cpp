// Helpers of the signature reader's checks: the reference digest type held for one check and
// the engine's marks put back into the texts the checks digest.
#include "KZ4XMLSignatureChecks.h"

#include <algorithm>
#include <optional>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "CanonicalMarkRestore.h"
#include "CanonicalTextForm.h"
#include "IdIndex.h"
#include "XmlText.h"
#include "XmlTreeWalk.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "common/HashSelectors.h"
#include "common/XmlDsigAlgorithms.h"

namespace {

bool IsElement(const xercesc::DOMNode* node) {
  return node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE;
}

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  return text;
}

// Whether the local part of the qualified name (after its first colon) is "Id" in any letter
// case, as UpperLocalNameOf reads it: looked at in place, since the walks over every attribute of
// the document ask it of each one.
bool LocalNameIsId(const XMLCh* name) {
  if (name == nullptr) {
    return false;
  }
  const XMLCh* local = name;
  for (const XMLCh* c = name; *c != 0; ++c) {
    if (*c == u':') {
      local = c + 1;
      break;
    }
  }
  return (local[0] == u'i' || local[0] == u'I') && (local[1] == u'd' || local[1] == u'D') &&
         local[2] == 0;
}

// Calls visit with the value, without surrounding blanks, of each Id attribute of the element (by
// local name, any case, any prefix, or with declaredToo declared of type ID by the DTD) that is
// not empty, until visit answers true; answers whether it did.
template <typename Visit>
bool AnyCarriedId(const xercesc::DOMNode* element, bool declaredToo, Visit visit) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    const xercesc::DOMNode* attribute = attributes->item(i);
    // A namespace declaration "xmlns:id" declares a prefix, it names no element. An attribute
    // the DTD declares of type ID names it for the readers that follow the DTD.
    const bool byName = LocalNameIsId(attribute->getNodeName()) &&
                        !kz4::xml::FromXml(attribute->getNodeName()).starts_with("xmlns:");
    if (!byName && !(declaredToo && kz4::xml::IsDeclaredIdAttribute(attribute))) {
      continue;
    }
    std::string value = kz4::xml::FromXml(attribute->getNodeValue());
    const size_t first = value.find_first_not_of(" \t\r\n");
    value = first == std::string::npos
                ? std::string()
                : value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    if (!value.empty() && visit(std::string_view(value))) {
      return true;
    }
  }
  return false;
}

// Whether the element carries an Id attribute (AnyCarriedId) whose value is one of the
// "/"-separated parts of ids.
bool CarriesIdAs(const xercesc::DOMNode* element, std::string_view ids, bool declaredToo) {
  return AnyCarriedId(element, declaredToo, [ids](std::string_view value) {
    for (std::string_view rest = ids; !rest.empty();) {
      const size_t slash = std::min(rest.find('/'), rest.size());
      if (rest.substr(0, slash) == value) {
        return true;
      }
      rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    return false;
  });
}

bool CarriesId(const xercesc::DOMNode* element, std::string_view ids) {
  return CarriesIdAs(element, ids, true);
}

bool CarriesIdByName(const xercesc::DOMNode* element, std::string_view ids) {
  return CarriesIdAs(element, ids, false);
}

}  // namespace

ReferenceDigestScope::ReferenceDigestScope(size_t digestLength)
    : m_earlier(kz4::xades::g_referenceDigestType.load()) {
  if (const std::optional<int32_t> type = kz4::hash::SelectableHashTypeOfLength(digestLength)) {
    kz4::xades::g_referenceDigestType.store(*type);
  }
}

ReferenceDigestScope::~ReferenceDigestScope() {
  kz4::xades::g_referenceDigestType.store(m_earlier);
}

int32_t ReferenceDigestScope::Type() const { return kz4::xades::g_referenceDigestType.load(); }

const XmlDsigDigest* DigestMethodLike(const std::vector<unsigned char>& expected) {
  return DigestOfLength(expected.size());
}

std::vector<unsigned char> DigestLike(const std::vector<unsigned char>& expected,
                                      const unsigned char* data, size_t length) {
  const XmlDsigDigest* algorithm = DigestMethodLike(expected);
  return algorithm == nullptr ? std::vector<unsigned char>()
                              : DigestBytes(*algorithm, data, length);
}

Base64Content Base64ContentOf(const xercesc::DOMNode* element, std::vector<unsigned char>& out) {
  const auto* start = static_cast<const xercesc::DOMElement*>(element);
  if (element == nullptr || element->getNodeType() != xercesc::DOMNode::ELEMENT_NODE ||
      kz4::xml::FromXml(start->getAttribute(kz4::xml::ToXml("Encoding").c_str())) !=
          kz4::uri::kBase64Transform) {
    return Base64Content::kNotBase64;
  }
  return DecodedBase64Text(element, out);
}

Base64Content DecodedBase64Text(const xercesc::DOMNode* element, std::vector<unsigned char>& out) {
  if (element == nullptr || element->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
    return Base64Content::kNotBase64;
  }
  std::string text;
  for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() != xercesc::DOMNode::TEXT_NODE) {
      return Base64Content::kRefused;
    }
    text += kz4::xml::FromXml(child->getNodeValue());
  }
  // Blanks and line breaks may stand anywhere; padding only at the end.
  std::string compact;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    }
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet && c != '=') {
      return Base64Content::kRefused;
    }
    if (alphabet && !compact.empty() && compact.back() == '=') {
      return Base64Content::kRefused;
    }
    compact += c;
  }
  if (compact.size() % 4 != 0 || compact.ends_with("===")) {
    return Base64Content::kRefused;
  }
  out = Base64TextToBytes(compact);
  return out.empty() && !compact.empty() ? Base64Content::kRefused : Base64Content::kDecoded;
}

void PutCanonicalMarksBack(const std::vector<CanonicalMark>* marks, std::string& text) {
  if (marks == nullptr) {
    return;
  }
  // The one rule for canonical forms without comments, used by the engine and the reader alike,
  // so that both sides of a digest meet.
  RestoreCanonicalMarks(*marks, text, MarkRestoreForm::kCanonicalWithoutComments);
}

void StripXmlDeclaration(std::string& text) {
  // Only at the head: anywhere else the text would be a processing instruction of the content.
  if (!text.starts_with("<?xml ")) {
    return;
  }
  const size_t next = text.find('<', 1);
  if (next != std::string::npos) {
    text.erase(0, next);
  }
}

std::string LocalNameOf(const xercesc::DOMNode* node) {
  std::string name = kz4::xml::FromXml(node->getNodeName());
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

const xercesc::DOMNode* FirstChildNamed(const xercesc::DOMNode* parent,
                                        std::string_view localName) {
  for (const xercesc::DOMNode* child = parent == nullptr ? nullptr : parent->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE && LocalNameOf(child) == localName) {
      return child;
    }
  }
  return nullptr;
}

std::string PrefixOf(const xercesc::DOMNode* element) {
  const std::string name = kz4::xml::FromXml(element->getNodeName());
  const size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

std::string NamespaceOf(const xercesc::DOMNode* element) {
  if (!IsElement(element)) {
    return {};
  }
  if (element->getLocalName() != nullptr) {
    return kz4::xml::FromXml(element->getNamespaceURI());
  }
  const std::string prefix = PrefixOf(element);
  const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (const xercesc::DOMNode* scope = element; IsElement(scope); scope = scope->getParentNode()) {
    // An ancestor read with namespaces carries its own binding in its name.
    if (scope->getLocalName() != nullptr && PrefixOf(scope) == prefix) {
      return kz4::xml::FromXml(scope->getNamespaceURI());
    }
    const auto* start = static_cast<const xercesc::DOMElement*>(scope);
    const xercesc::DOMAttr* bound = start->getAttributeNode(kz4::xml::ToXml(declaration).c_str());
    if (bound != nullptr) {
      return kz4::xml::FromXml(bound->getValue());
    }
  }
  return {};
}

namespace {
thread_local uint64_t t_namedElementsCompared = 0;
}  // namespace

uint64_t NamedElementsCompared() { return t_namedElementsCompared; }

bool IsNamed(const xercesc::DOMNode* node, std::string_view namespaceUri,
             std::string_view localName) {
  ++t_namedElementsCompared;
  return IsElement(node) && UpperLocalNameOf(node) == UpperAscii(std::string(localName)) &&
         kz4::uri::ReadsAs(NamespaceOf(node), namespaceUri);
}

xercesc::DOMNode* FirstChildNamed(const xercesc::DOMNode* parent, std::string_view namespaceUri,
                                  std::string_view localName) {
  for (xercesc::DOMNode* child = parent == nullptr ? nullptr : parent->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (IsNamed(child, namespaceUri, localName)) {
      return child;
    }
  }
  return nullptr;
}

std::vector<xercesc::DOMNode*> ElementsAlong(const xercesc::DOMNode* start,
                                             std::string_view namespaceUri,
                                             std::initializer_list<std::string_view> steps) {
  std::vector<const xercesc::DOMNode*> level;
  if (start != nullptr) {
    level.push_back(start);
  }
  // Level by level: the children of each match in order keep document order, since the matches
  // of one step never contain one another.
  for (const std::string_view step : steps) {
    std::vector<const xercesc::DOMNode*> next;
    for (const xercesc::DOMNode* parent : level) {
      for (const xercesc::DOMNode* child = parent->getFirstChild(); child != nullptr;
           child = child->getNextSibling()) {
        if (IsNamed(child, namespaceUri, step)) {
          next.push_back(child);
        }
      }
    }
    level = std::move(next);
  }
  std::vector<xercesc::DOMNode*> found;
  found.reserve(level.size());
  for (const xercesc::DOMNode* element : level) {
    found.push_back(const_cast<xercesc::DOMNode*>(element));
  }
  return found;
}

std::vector<xercesc::DOMNode*> ElementsBelow(const xercesc::DOMNode* start,
                                             std::string_view namespaceUri,
                                             std::string_view localName) {
  return ElementsBelow(start, [namespaceUri, localName](const xercesc::DOMNode* element) {
    return IsNamed(element, namespaceUri, localName);
  });
}

std::vector<xercesc::DOMNode*> ElementsBelow(
    const xercesc::DOMNode* start, const std::function<bool(const xercesc::DOMNode*)>& wanted) {
  std::vector<xercesc::DOMNode*> found;
  std::vector<xercesc::DOMNode*> pending;
  // Children pushed last to first, so that they are taken in document order (read forwards:
  // Xerces-C links siblings that way).
  std::vector<xercesc::DOMNode*> children;
  const auto pushChildren = [&pending, &children](const xercesc::DOMNode* parent) {
    children.clear();
    for (xercesc::DOMNode* child = parent->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (IsElement(child)) {
        children.push_back(child);
      }
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  };
  if (start != nullptr) {
    pushChildren(start);
  }
  while (!pending.empty()) {
    xercesc::DOMNode* current = pending.back();
    pending.pop_back();
    if (wanted(current)) {
      found.push_back(current);
    }
    pushChildren(current);
  }
  return found;
}

xercesc::DOMElement* NewElementIn(xercesc::DOMDocument* document, std::string_view namespaceUri,
                                  const std::string& qualifiedName) {
  const xercesc::DOMElement* root = document->getDocumentElement();
  if (namespaceUri.empty() || (root != nullptr && root->getLocalName() == nullptr)) {
    return document->createElement(kz4::xml::ToXml(qualifiedName).c_str());
  }
  return document->createElementNS(kz4::xml::ToXml(namespaceUri).c_str(),
                                   kz4::xml::ToXml(qualifiedName).c_str());
}

std::string SignedTextOf(const xercesc::DOMNode* element) {
  return element == nullptr ? std::string() : kz4::xml::FromXml(element->getTextContent());
}

std::string UpperLocalNameOf(const xercesc::DOMNode* node) { return UpperAscii(LocalNameOf(node)); }

std::vector<std::string> CarriedIds(const xercesc::DOMNode* element) {
  std::vector<std::string> values;
  AnyCarriedId(element, true, [&values](std::string_view value) {
    if (std::find(values.begin(), values.end(), value) == values.end()) {
      values.emplace_back(value);
    }
    return false;
  });
  return values;
}

bool IdCarriedMoreThanOnce(const xercesc::DOMNode* node, std::string_view ids) {
  if (const std::shared_ptr<const kz4::xades::IdIndex> index = kz4::xades::IdIndex::Of(node);
      index != nullptr && kz4::xades::IdIndex::Answers(ids)) {
    return index->CarrierCount(ids) > 1;
  }
  const xercesc::DOMNode* document = node == nullptr ? nullptr : node->getOwnerDocument();
  if (node != nullptr && node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE) {
    document = node;
  }
  int count = 0;
  std::vector<const xercesc::DOMNode*> pending;
  if (document != nullptr) {
    pending.push_back(document);
  }
  // A count, so the order of the visit does not matter: the children are taken first to last,
  // the way Xerces-C links them (stepping backwards asks each node for its implementation).
  while (!pending.empty() && count < 2) {
    const xercesc::DOMNode* current = pending.back();
    pending.pop_back();
    if (IsElement(current) && CarriesId(current, ids)) {
      ++count;
    }
    for (const xercesc::DOMNode* child = current->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (IsElement(child)) {
        pending.push_back(child);
      }
    }
  }
  return count > 1;
}

std::vector<std::string> DeclaredOnlyIds(const xercesc::DOMNode* document) {
  std::vector<std::string> values;
  for (const xercesc::DOMNode* node = document; node != nullptr;
       node = kz4::xml::NextInDocumentOrder(node, document)) {
    const xercesc::DOMNamedNodeMap* attributes = IsElement(node) ? node->getAttributes() : nullptr;
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
      const xercesc::DOMNode* attribute = attributes->item(i);
      if (!static_cast<const xercesc::DOMAttr*>(attribute)->isId()) {
        continue;
      }
      std::string value = kz4::xml::FromXml(attribute->getNodeValue());
      if (!value.empty() && !CarriesIdByName(node, value)) {
        values.push_back(std::move(value));
      }
    }
  }
  std::sort(values.begin(), values.end());
  return values;
}

bool NamesDeclaredOnlyId(const std::vector<std::string>& declaredOnly, std::string_view uri) {
  return uri.size() > 1 && uri[0] == '#' &&
         std::binary_search(declaredOnly.begin(), declaredOnly.end(), uri.substr(1));
}

bool InOwnQualifyingProperties(const xercesc::DOMNode* element, const xercesc::DOMNode* signature) {
  const xercesc::DOMNode* qualifying = element->getParentNode();
  const xercesc::DOMNode* object = qualifying == nullptr ? nullptr : qualifying->getParentNode();
  return IsElement(qualifying) && UpperLocalNameOf(qualifying) == "QUALIFYINGPROPERTIES" &&
         IsElement(object) && UpperLocalNameOf(object) == "OBJECT" &&
         object->getParentNode() == signature;
}
