// Choosing the signature a stamp goes to, and writing a signature time stamp into the stored
// text of a signature document: only bytes are added, inside the chosen signature's own
// QualifyingProperties.
#include <algorithm>
#include <set>
#include <string>
#include <xercesc/dom/DOM.hpp>

#include "AsciiCase.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "TimeStampSteps.h"
#include "document/XmlElementSpans.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace kz4::xades::timestamp {

namespace {

using kz4::xml::FromXml;
using kz4::xml::XmlPtr;

// The elements of the node's document in document order.
std::vector<const xercesc::DOMElement*> ElementsInOrder(const xercesc::DOMNode* node) {
  std::vector<const xercesc::DOMElement*> elements;
  // A document node has no owner document, so it has to be used directly. In both cases the list
  // covers the whole document, not just what lies below node.
  const xercesc::DOMDocument* document =
      node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE
          ? static_cast<const xercesc::DOMDocument*>(node)
          : node->getOwnerDocument();
  xercesc::DOMNodeList* all = document->getElementsByTagName(XmlPtr(u"*"));
  for (XMLSize_t i = 0; i < all->getLength(); ++i) {
    elements.push_back(static_cast<const xercesc::DOMElement*>(all->item(i)));
  }
  return elements;
}

// The XAdES child element of parent with that local name, or null.
const xercesc::DOMNode* ChildNamed(const xercesc::DOMNode* parent, std::string_view localName) {
  return FirstChildNamed(parent, kz4::uri::kXades132, localName);
}

// Nothing is escaped: name must be a complete qualified name and content must already be XML.
std::string Wrapped(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

// The canonical text of the element with the declarations in scope; empty for null.
std::string CanonicalElement(xercesc::DOMNode* element) {
  // A missing part becomes empty text, so ReadSignedParts can still compare it with another
  // reading.
  if (element == nullptr) {
    return {};
  }
  return AddNamespaceDeclarations(element, SerializeNode(element));
}

}  // namespace

// Besides its result, this leaves the chosen signature selected in reader, which the callers then
// ask for its node and prefix. A null or empty id means the signature Locate finds. Null is
// returned when the selection fails.
xercesc::DOMNode* ChosenSignedProperties(KZ4XMLSignature& reader, const char* id) {
  std::string ds;
  std::string xades;
  xercesc::DOMNode* signature = nullptr;
  const bool selected = id != nullptr && id[0] != '\0'
                            ? reader.SelectById(id) == 0
                            : reader.Locate(ds, xades, signature, nullptr) == 0;
  return selected ? KZ4XMLSignature::CoveredSignedProperties(reader.GetSignatureNode(),
                                                             reader.GetDsPrefix())
                  : nullptr;
}

std::string FreeId(const xercesc::DOMNode* document, const std::string& base) {
  // Only attributes named exactly Id count here. With base-1, base-2 and base-4 taken, the loop
  // below returns base-3. It must end, because the set is finite.
  std::set<std::string> taken;
  for (const xercesc::DOMElement* element : ElementsInOrder(document)) {
    if (element->hasAttribute(XmlPtr(u"Id"))) {
      taken.insert(FromXml(element->getAttribute(XmlPtr(u"Id"))));
    }
  }
  for (size_t n = 1;; ++n) {
    std::string id = base + std::to_string(n);
    if (!taken.contains(id)) {
      return id;
    }
  }
}

// Finds one number that is free for all bases together, so that related elements can share it.
// With A-1 and B-2 taken, bases A- and B- give 3, although A-2 and B-1 are free on their own.
int FreeSharedNumber(const xercesc::DOMNode* document, const std::vector<std::string>& bases) {
  std::set<std::string> taken;
  for (const xercesc::DOMElement* element : ElementsInOrder(document)) {
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
      const xercesc::DOMNode* attribute = attributes->item(i);
      // Unlike FreeId, this accepts any letter case, so values of id, ID and Id all count as
      // taken. A prefixed name such as wsu:Id does not match, because the whole node name is
      // compared.
      if (kz4::text::ToLowerAscii(FromXml(attribute->getNodeName())) == "id") {
        taken.insert(FromXml(attribute->getNodeValue()));
      }
    }
  }
  for (int n = 1;; ++n) {
    if (std::none_of(bases.begin(), bases.end(), [&](const std::string& base) {
          return taken.contains(base + std::to_string(n));
        })) {
      return n;
    }
  }
}

// The arguments are put in as they stand, without escaping, so they must hold no characters
// special to XML. The prefix is not declared here either: it has to be in scope where the text is
// inserted.
std::string TimeStampContainerXml(const std::string& xadesPrefix, const std::string& containerName,
                                  const std::string& containerId,
                                  const std::string& encapsulatedId,
                                  const std::string& tokenText) {
  const std::string xp = PrefixWithColon(xadesPrefix);
  return "<" + xp + containerName + " Id=\"" + containerId + "\"><" + xp +
         "EncapsulatedTimeStamp Id=\"" + encapsulatedId + "\">" + tokenText + "</" + xp +
         "EncapsulatedTimeStamp></" + xp + containerName + ">";
}

// Takes the first match at each level and ignores duplicates; SoleUnsignedSignatureProperties
// instead answers null for them.
const xercesc::DOMNode* UnsignedSignaturePropertiesOf(
    const xercesc::DOMNode* qualifyingProperties) {
  const xercesc::DOMNode* unsignedProperties =
      ChildNamed(qualifyingProperties, "UnsignedProperties");
  return unsignedProperties == nullptr
             ? nullptr
             : ChildNamed(unsignedProperties, "UnsignedSignatureProperties");
}

const xercesc::DOMNode* SoleUnsignedSignatureProperties(
    const xercesc::DOMNode* qualifyingProperties) {
  const auto only = [](const xercesc::DOMNode* parent,
                       std::string_view localName) -> const xercesc::DOMNode* {
    const xercesc::DOMNode* found = nullptr;
    for (const xercesc::DOMNode* child = parent->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (IsNamed(child, kz4::uri::kXades132, localName)) {
        // A second match makes the answer null, the same as no match, so a caller never works on
        // one of several candidates.
        if (found != nullptr) {
          return nullptr;
        }
        found = child;
      }
    }
    return found;
  };
  const xercesc::DOMNode* unsignedProperties =
      qualifyingProperties == nullptr ? nullptr : only(qualifyingProperties, "UnsignedProperties");
  return unsignedProperties == nullptr ? nullptr
                                       : only(unsignedProperties, "UnsignedSignatureProperties");
}

// Counts from 0 in document order, with the root element as 0, and compares node identity rather
// than names. These numbers carry a position from one parse to another, as ReadSignedPartsAt does,
// and hold only while no element is added or removed before it.
int ElementNumber(const xercesc::DOMNode* element) {
  const std::vector<const xercesc::DOMElement*> elements = ElementsInOrder(element);
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i] == element) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::optional<ElementSpan> ElementSpanIn(const std::string& text,
                                         const xercesc::DOMNode* element) {
  const std::optional<std::vector<ElementSpan>> spans = ScanElementSpans(text);
  // Element n of the DOM is taken to be span n of the text, which only works if both have the same
  // number of elements. The null test comes first because ElementsInOrder dereferences its
  // argument.
  if (element == nullptr || !spans || spans->size() != ElementsInOrder(element).size()) {
    return std::nullopt;
  }
  // The element of the DOM and its bytes are the same element only when the names agree.
  const int number = ElementNumber(element);
  // The negative test guards the index that follows it.
  if (number < 0 || (*spans)[number].name != FromXml(element->getNodeName())) {
    return std::nullopt;
  }
  return (*spans)[number];
}

std::optional<std::string> InsertUnsignedSignatureProperty(
    const std::string& text, const xercesc::DOMNode* /*document*/,
    const xercesc::DOMNode* qualifyingProperties, const std::string& xadesPrefix,
    const std::string& containerXml) {
  const std::string xp = PrefixWithColon(xadesPrefix);
  const std::string unsignedName = xp + "UnsignedProperties";
  const std::string signatureName = xp + "UnsignedSignatureProperties";

  // Next come three cases, each picking the deepest existing element as parent and wrapping only
  // the missing levels. Without UnsignedProperties, both wrappers go into QualifyingProperties;
  // with it but without UnsignedSignatureProperties, one wrapper is added; with both, the
  // container goes in bare.
  const xercesc::DOMNode* parent = qualifyingProperties;
  std::string content = containerXml;
  const xercesc::DOMNode* unsignedProperties =
      ChildNamed(qualifyingProperties, "UnsignedProperties");
  if (unsignedProperties == nullptr) {
    content = Wrapped(unsignedName, Wrapped(signatureName, content));
  } else if (const xercesc::DOMNode* signatureProperties =
                 ChildNamed(unsignedProperties, "UnsignedSignatureProperties");
             signatureProperties == nullptr) {
    parent = unsignedProperties;
    content = Wrapped(signatureName, content);
  } else {
    parent = signatureProperties;
  }
  const std::optional<ElementSpan> span = ElementSpanIn(text, parent);
  if (!span) {
    return std::nullopt;
  }
  if (!span->emptyTag) {
    // Inserting just before the end tag makes the content the last child and keeps every existing
    // byte in its order.
    return text.substr(0, span->endTagBegin) + content + text.substr(span->endTagBegin);
  }
  // <name .../> becomes <name ...>content</name>, its attributes as written.
  const size_t slash = text.rfind('/', span->startTagEnd - 1);
  return text.substr(0, slash) + ">" + content + "</" + span->name + ">" +
         text.substr(span->startTagEnd);
}

// Collects the texts that must not change when a stamp is written, for comparison before and
// after. A null signature gives empty parts, which compare equal to other empty parts, so callers
// should pass a signature they have already found.
SignedParts ReadSignedParts(xercesc::DOMNode* signature, const std::string& dsPrefix) {
  SignedParts parts;
  if (signature == nullptr) {
    return parts;
  }
  KZ4XMLObject below;
  below.setDoc(signature);
  parts.signedInfo =
      CanonicalElement(below.findNode((PrefixWithColon(dsPrefix) + "SignedInfo").c_str(), 0));
  parts.signedProperties =
      CanonicalElement(KZ4XMLSignature::CoveredSignedProperties(signature,
                                                                PrefixWithoutColon(dsPrefix)));
  // Read by the same function that supplies the text hashed for RequestSignatureTimeStamp, so a
  // difference here means that such a stamp would no longer match.
  parts.signatureValue = StampedSignatureValueText(signature, dsPrefix);
  return parts;
}

// Parses the text anew, so the result reflects the bytes as written rather than a DOM in memory.
// The parts are plain strings and outlive the local document.
std::optional<SignedParts> ReadSignedPartsAt(const std::string& text, int number,
                                             const std::string& dsPrefix) {
  KZ4XMLObject parsed;
  if (number < 0 || parsed.setXml(text.c_str(), true) < 0 || parsed.getDoc() == nullptr) {
    return std::nullopt;
  }
  const std::vector<const xercesc::DOMElement*> elements = ElementsInOrder(parsed.getDoc());
  // The cast is valid because negative numbers were turned away above.
  if (static_cast<size_t>(number) >= elements.size()) {
    return std::nullopt;
  }
  return ReadSignedParts(const_cast<xercesc::DOMElement*>(elements[number]), dsPrefix);
}

// Computes the input of an archive stamp from a fresh parse of the text. The stamp has to be the
// last element of UnsignedSignatureProperties and carry archiveId; anything else gives null.
std::optional<std::string> ArchiveTimeStampInputAt(const std::string& text, int signatureNumber,
                                                   int qualifyingNumber,
                                                   const std::string& archiveId,
                                                   const OutsideReferenceContent& outside) {
  KZ4XMLObject parsed;
  if (signatureNumber < 0 || qualifyingNumber < 0 || parsed.setXml(text.c_str(), true) < 0 ||
      parsed.getDoc() == nullptr) {
    return std::nullopt;
  }
  const std::vector<const xercesc::DOMElement*> elements = ElementsInOrder(parsed.getDoc());
  if (static_cast<size_t>(std::max(signatureNumber, qualifyingNumber)) >= elements.size()) {
    return std::nullopt;
  }
  const xercesc::DOMNode* properties = UnsignedSignaturePropertiesOf(elements[qualifyingNumber]);
  const xercesc::DOMNode* archive = properties == nullptr ? nullptr : properties->getLastChild();
  // Steps back over white space and comments that may follow the last element.
  while (archive != nullptr && archive->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
    archive = archive->getPreviousSibling();
  }
  if (archive == nullptr ||
      FromXml(static_cast<const xercesc::DOMElement*>(archive)->getAttribute(XmlPtr(u"Id"))) !=
          archiveId) {
    return std::nullopt;
  }
  // The nodes belong to the local parse, so the input has to be computed before this function
  // returns.
  return ArchiveTimeStampInput(const_cast<xercesc::DOMElement*>(elements[signatureNumber]),
                               elements[qualifyingNumber], properties, archive, outside);
}

}  // namespace kz4::xades::timestamp
