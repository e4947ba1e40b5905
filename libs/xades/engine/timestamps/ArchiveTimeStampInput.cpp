// What an archive time stamp covers: the referenced data of every Reference (a signed file's
// octets as the caller gives them), SignedInfo,
// SignatureValue and KeyInfo, the unsigned signature properties that stand before the stamp,
// then the signature's Objects that no Reference covers (other than the one holding the
// qualifying properties), each canonicalised, as an XAdES 1.3.2 ArchiveTimeStamp takes them.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "common/Base64Text.h"
#include "verification/OctetsCanonicalText.h"
#include "verification/OutsideReferenceOctets.h"
#include "document/CanonicalNodeText.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "document/SameDocumentUri.h"
#include "TimeStampSteps.h"
#include "common/XmlDsigAlgorithms.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace kz4::xades::timestamp {

namespace {

using kz4::xml::FromXml;
using kz4::xml::XmlPtr;
using xercesc::DOMNode;

bool IsElement(const DOMNode* node) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
}

bool IsDsig(const DOMNode* element, const char* localName) {
  return IsElement(element) && LocalNameOf(element) == localName &&
         element->getNamespaceURI() != nullptr &&
         FromXml(element->getNamespaceURI()) == kz4::uri::kXmlDsig;
}

// The XML-DSig children of parent with that local name, in document order.
std::vector<DOMNode*> DsigChildren(const DOMNode* parent, const char* localName) {
  std::vector<DOMNode*> found;
  for (DOMNode* child = parent->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    if (IsDsig(child, localName)) {
      found.push_back(child);
    }
  }
  return found;
}

std::string AttributeOf(const DOMNode* element, const char16_t* name) {
  return FromXml(static_cast<const xercesc::DOMElement*>(element)->getAttribute(XmlPtr(name)));
}

// Takes the signature out of its parent while it lives (the enveloped-signature transform) and
// puts it back where it stood.
class SignatureSetAside {
 public:
  explicit SignatureSetAside(DOMNode* signature)
      : m_signature(signature),
        m_parent(signature->getParentNode()),
        m_next(signature->getNextSibling()) {
    m_parent->removeChild(m_signature);
  }
  ~SignatureSetAside() { m_parent->insertBefore(m_signature, m_next); }
  SignatureSetAside(const SignatureSetAside&) = delete;
  SignatureSetAside& operator=(const SignatureSetAside&) = delete;

 private:
  DOMNode* m_signature;
  DOMNode* m_parent;
  DOMNode* m_next;
};

// Whether the octets are what the Reference's DigestValue was made over, by its DigestMethod.
bool DigestMatches(const DOMNode* reference, const std::string& octets) {
  const std::vector<DOMNode*> method = DsigChildren(reference, "DigestMethod");
  const std::vector<DOMNode*> value = DsigChildren(reference, "DigestValue");
  if (method.size() != 1 || value.size() != 1) {
    return false;
  }
  const XmlDsigDigest* digest = DigestOfUri(AttributeOf(method.front(), u"Algorithm"));
  const std::vector<unsigned char> expected = Base64TextToBytes(FromXml(value.front()->getTextContent()));
  return digest != nullptr && !expected.empty() &&
         DigestBytes(*digest, reinterpret_cast<const unsigned char*>(octets.data()), octets.size()) ==
             expected;
}

// The data of a Reference to a file outside the document: the octets the caller gives for its
// URI taken through its transforms (OutsideReferenceOctets, as the verifier takes them), and only
// when they are what the Reference's digest was made over: a changed file is never stamped, and
// a stamp over the signed file does not match a changed one.
std::optional<std::string> OutsideData(const DOMNode* reference, const std::string& uri,
                                       const OutsideReferenceContent& outside) {
  std::optional<std::string> octets = outside ? outside(uri) : std::nullopt;
  if (!octets) {
    return std::nullopt;
  }
  octets = OutsideReferenceOctets(reference, std::move(*octets));
  return octets && DigestMatches(reference, *octets) ? octets : std::nullopt;
}

// The data one Reference points to, processed by its transforms: a node set (the element with
// what lies below it) is canonicalised by the stamp's method, octets are taken as they are.
// Same-document references ("" and "#Id"), and outside ones by OutsideData; nothing for
// another transform.
std::optional<std::string> ReferencedData(DOMNode* signature, const DOMNode* reference,
                                          const ArchiveCanonicalisation& stampMethod,
                                          const OutsideReferenceContent& outside) {
  if (!static_cast<const xercesc::DOMElement*>(reference)->hasAttribute(XmlPtr(u"URI"))) {
    return std::nullopt;
  }
  const std::string uri = SameDocumentUri(AttributeOf(reference, u"URI"));
  if (!uri.empty() && uri[0] != '#') {
    return OutsideData(reference, uri, outside);
  }
  const DOMNode* nodes = nullptr;
  bool wholeDocument = false;
  if (uri.empty()) {
    const xercesc::DOMDocument* document = signature->getOwnerDocument();
    nodes = document == nullptr ? nullptr : document->getDocumentElement();
    wholeDocument = true;
  } else if (uri.size() > 1 && uri[0] == '#') {
    bool ambiguous = false;
    nodes = KZ4XMLSignature::ReferencedElement(signature, uri.substr(1), &ambiguous);
    if (ambiguous) {
      return std::nullopt;
    }
  }
  if (nodes == nullptr) {
    return std::nullopt;
  }
  const std::vector<DOMNode*> transforms = ReferenceTransforms(reference);
  std::optional<SignatureSetAside> setAside;
  std::optional<std::string> octets;
  for (const DOMNode* transform : transforms) {
    const std::string algorithm = AttributeOf(transform, u"Algorithm");
    if (algorithm == kz4::uri::kEnvelopedSignature && !octets) {
      // Only a node set that holds the signature loses it; the whole document always does.
      if (!setAside && signature->getParentNode() != nullptr &&
          (wholeDocument || (nodes->compareDocumentPosition(signature) &
                             DOMNode::DOCUMENT_POSITION_CONTAINED_BY) != 0)) {
        if (nodes == signature) {
          return std::nullopt;
        }
        setAside.emplace(signature);
      }
    } else if (const XmlDsigCanonicalization* method = CanonicalizationOfUri(algorithm);
               method != nullptr && !octets) {
      octets = ArchiveCanonicalisation{method, InclusivePrefixesOf(transform)}.Apply(nodes);
      if (!octets) {
        return std::nullopt;
      }
    } else if (method != nullptr) {
      // Octets followed by a canonicalisation: read as a document, by the one decoder first.
      octets = OctetsCanonicalText(*octets, *method, InclusivePrefixesOf(transform));
      if (!octets) {
        return std::nullopt;
      }
    } else if (algorithm == kz4::uri::kBase64Transform) {
      const std::string text = octets ? *octets : FromXml(nodes->getTextContent());
      const std::vector<unsigned char> bytes = Base64TextToBytes(text);
      if (bytes.empty() && !text.empty()) {
        return std::nullopt;
      }
      octets = std::string(bytes.begin(), bytes.end());
    } else {
      return std::nullopt;
    }
  }
  return octets ? octets : stampMethod.Apply(nodes);
}

// The Object of the signature a "#Id" Reference names itself; null for any other Reference.
const DOMNode* ReferencedObject(const DOMNode* signature, const DOMNode* reference) {
  const std::string uri = AttributeOf(reference, u"URI");
  if (uri.size() < 2 || uri[0] != '#') {
    return nullptr;
  }
  const DOMNode* target = KZ4XMLSignature::ReferencedElement(signature, uri.substr(1));
  return target != nullptr && target->getParentNode() == signature && IsDsig(target, "Object")
             ? target
             : nullptr;
}

}  // namespace

StampCanonicalization CanonicalizationNamedBy(const DOMNode* container) {
  StampCanonicalization named;
  const std::vector<DOMNode*> methods = container == nullptr
                                            ? std::vector<DOMNode*>()
                                            : DsigChildren(container, "CanonicalizationMethod");
  if (!methods.empty()) {
    named.named = true;
    named.algorithm = AttributeOf(methods.front(), u"Algorithm");
    named.method = CanonicalizationOfUri(named.algorithm);
    named.inclusivePrefixes = InclusivePrefixesOf(methods.front());
  }
  return named;
}

std::optional<std::string> ArchiveCanonicalisation::Apply(const DOMNode* element) const {
  std::string out;
  if (method == nullptr || !CanonicalNodeText(element, *method, inclusivePrefixes, out)) {
    return std::nullopt;
  }
  return out;
}

ArchiveCanonicalisation ArchiveCanonicalisationOf(const DOMNode* archive) {
  const StampCanonicalization named = CanonicalizationNamedBy(archive);
  if (named.named) {
    return {named.method, named.inclusivePrefixes};
  }
  return {CanonicalizationOfUri(kz4::uri::kC14n), {}};
}

std::optional<ArchiveInputFrame> ArchiveInputFrameOf(DOMNode* signature,
                                                     const DOMNode* qualifyingProperties,
                                                     const ArchiveCanonicalisation& method,
                                                     const OutsideReferenceContent& outside) {
  if (!IsDsig(signature, "Signature") || method.method == nullptr) {
    return std::nullopt;
  }
  // One SignedInfo and one SignatureValue: a second of either would let the stamp cover a decoy.
  const std::vector<DOMNode*> signedInfo = DsigChildren(signature, "SignedInfo");
  const std::vector<DOMNode*> value = DsigChildren(signature, "SignatureValue");
  const std::vector<DOMNode*> keyInfo = DsigChildren(signature, "KeyInfo");
  if (signedInfo.size() != 1 || value.size() != 1 || keyInfo.size() > 1) {
    return std::nullopt;
  }
  ArchiveInputFrame frame;
  std::vector<const DOMNode*> referencedObjects;
  for (const DOMNode* reference : DsigChildren(signedInfo.front(), "Reference")) {
    const std::optional<std::string> data = ReferencedData(signature, reference, method, outside);
    if (!data) {
      return std::nullopt;
    }
    frame.head += *data;
    referencedObjects.push_back(ReferencedObject(signature, reference));
  }
  std::vector<const DOMNode*> head = {signedInfo.front(), value.front()};
  if (!keyInfo.empty()) {
    head.push_back(keyInfo.front());
  }
  // The Objects last: one added after the stamp, or an unsigned one changed, breaks it. The
  // Object holding the qualifying properties is covered through them, the referenced ones
  // through their Reference.
  const DOMNode* qualifyingObject =
      qualifyingProperties == nullptr ? nullptr : qualifyingProperties->getParentNode();
  std::vector<const DOMNode*> tail;
  for (const DOMNode* object : DsigChildren(signature, "Object")) {
    if (object != qualifyingObject &&
        std::find(referencedObjects.begin(), referencedObjects.end(), object) ==
            referencedObjects.end()) {
      tail.push_back(object);
    }
  }
  for (auto [elements, text] : {std::pair{&head, &frame.head}, std::pair{&tail, &frame.tail}}) {
    for (const DOMNode* element : *elements) {
      const std::optional<std::string> canonical = method.Apply(element);
      if (!canonical) {
        return std::nullopt;
      }
      *text += *canonical;
    }
  }
  return frame;
}

std::optional<std::string> ArchiveTimeStampInput(DOMNode* signature,
                                                 const DOMNode* qualifyingProperties,
                                                 const DOMNode* unsignedSignatureProperties,
                                                 const DOMNode* archive,
                                                 const OutsideReferenceContent& outside) {
  const ArchiveCanonicalisation method = ArchiveCanonicalisationOf(archive);
  const std::optional<ArchiveInputFrame> frame =
      ArchiveInputFrameOf(signature, qualifyingProperties, method, outside);
  if (!frame) {
    return std::nullopt;
  }
  std::string input = frame->head;
  // The unsigned signature properties in document order, up to the stamp itself.
  if (unsignedSignatureProperties != nullptr) {
    for (const DOMNode* property = unsignedSignatureProperties->getFirstChild();
         property != nullptr && property != archive; property = property->getNextSibling()) {
      if (IsElement(property)) {
        const std::optional<std::string> text = method.Apply(property);
        if (!text) {
          return std::nullopt;
        }
        input += *text;
      }
    }
  }
  return input + frame->tail;
}

}  // namespace kz4::xades::timestamp
