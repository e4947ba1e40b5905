// The references of the selected signature: what one Reference of SignedInfo says, and the text
// that a same-document reference points to.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AsciiCase.h"
#include "common/Base64Text.h"
#include "document/CanonicalNodeText.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "document/SignedInfoDirectory.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "document/SameDocumentUri.h"
#include "XmlCanonicalisers.h"
#include "common/XmlDsigAlgorithms.h"
#include "XmlText.h"
#include "XmlUris.h"

using kz4::xml::FromXml;
using xercesc::DOMNode;

namespace {

// The Algorithm attribute of the element, its name in any letter case as the path queries read
// it; empty when there is none.
std::string AlgorithmOf(const DOMNode* element) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    const DOMNode* attribute = attributes->item(i);
    if (kz4::text::ToLowerAscii(FromXml(attribute->getNodeName())) == "algorithm") {
      return FromXml(attribute->getNodeValue());
    }
  }
  return {};
}

// The first Transform of the Reference that the verifier does not carry out, or null. An XPath
// transform is carried out only as the enveloped filter, read from its own XPath child.
const DOMNode* UnimplementedTransform(const DOMNode* reference) {
  for (const DOMNode* transforms = reference->getFirstChild(); transforms != nullptr;
       transforms = transforms->getNextSibling()) {
    if (transforms->getNodeType() != DOMNode::ELEMENT_NODE ||
        LocalNameOf(transforms) != "Transforms") {
      continue;
    }
    for (const DOMNode* transform = transforms->getFirstChild(); transform != nullptr;
         transform = transform->getNextSibling()) {
      if (transform->getNodeType() != DOMNode::ELEMENT_NODE) {
        continue;
      }
      std::string xpath;
      for (const DOMNode* child = transform->getFirstChild(); child != nullptr;
           child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE && LocalNameOf(child) == "XPath") {
          xpath = FromXml(child->getTextContent());
          break;
        }
      }
      if (LocalNameOf(transform) != "Transform" ||
          !IsImplementedTransform(AlgorithmOf(transform), xpath)) {
        return transform;
      }
    }
  }
  return nullptr;
}

// The position just after the ">" that ends the start tag opening at open, quoted values passed
// over (Canonical XML leaves ">" in attribute values as it is); npos when there is none.
size_t StartTagEnd(const std::string& text, size_t open) {
  char quote = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string::npos;
}

}  // namespace

int32_t KZ4XMLSignature::GetReferenceData(int32_t position, std::string& uriOut,
                                          std::vector<unsigned char>& digestOut,
                                          std::string& xpathOut, std::string& transformOut) {
  if (document == nullptr || signatureNode == nullptr) {
    return kReferenceNoSignature;
  }
  if (const kz4::xades::SignedInfoDirectory* known = Directory()) {
    DOMNode* reference = known->HasSignedInfoByPath() ? known->ByPath(position) : nullptr;
    if (reference == nullptr) {
      return kReferenceNotFound;
    }
    return ReadReferenceElement(reference, uriOut, digestOut, xpathOut, transformOut);
  }
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  KZ4XMLObject signatureView;
  signatureView.setDoc(signatureNode);
  // Only the SignedInfo the signature value covers, the first one, as the value check takes it:
  // References of a further SignedInfo are signed by nobody.
  DOMNode* signedInfo = signatureView.findNode((p + "SignedInfo").c_str(), 0);
  if (signedInfo == nullptr) {
    return kReferenceNotFound;
  }
  KZ4XMLObject signedInfoView;
  signedInfoView.setDoc(signedInfo);
  DOMNode* reference = signedInfoView.findNode((p + "Reference").c_str(), position);
  if (reference == nullptr) {
    return kReferenceNotFound;
  }
  return ReadReferenceElement(reference, uriOut, digestOut, xpathOut, transformOut);
}

int32_t KZ4XMLSignature::ReadReferenceElement(const DOMNode* reference, std::string& uriOut,
                                              std::vector<unsigned char>& digestOut,
                                              std::string& xpathOut, std::string& transformOut) {
  if (document == nullptr || reference == nullptr) {
    return kReferenceNoSignature;
  }
  // Its children by the Reference's own prefix: in SignedInfo the signature's, in a Manifest the
  // one the Manifest was written with.
  const std::string name = FromXml(reference->getNodeName());
  const size_t colon = name.find(':');
  const std::string p = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
  KZ4XMLObject referenceView;
  referenceView.setDoc(const_cast<DOMNode*>(reference));
  xpathOut = referenceView.getValue(("../" + p + "XPath").c_str(), 0);
  transformOut = referenceView.getAttribute(("../" + p + "Transform").c_str(), "ALGORITHM", 0);
  // The Reference's own DigestMethod and DigestValue: counting them over the whole signature
  // would give a Reference that lacks one the next Reference's.
  const std::string algorithm =
      referenceView.getAttribute((p + "DigestMethod").c_str(), "ALGORITHM", 0);
  if (algorithm.empty()) {
    return kReferenceNoDigest;
  }
  // Its whole text, as Canonical XML reads it: a comment inside does not cut the value short.
  const std::string digestText =
      SignedTextOf(referenceView.findNode((p + "DigestValue").c_str(), 0));
  if (digestText.empty()) {
    return kReferenceNoDigest;
  }
  digestOut = Base64TextToBytes(digestText);
  // The algorithm is the one DigestMethod names; a value of another length is not its digest.
  const XmlDsigDigest* digestAlgorithm = DigestOfUri(algorithm);
  if (digestAlgorithm == nullptr) {
    transformOut = algorithm;
    return kReferenceUnsupportedAlgorithm;
  }
  if (digestOut.size() != digestAlgorithm->length) {
    return kReferenceDigestLength;
  }
  if (const DOMNode* refused = UnimplementedTransform(reference)) {
    transformOut = AlgorithmOf(refused);
    if (transformOut.empty()) {
      transformOut = FromXml(refused->getNodeName());
    }
    return kReferenceUnsupportedAlgorithm;
  }

  const xercesc::DOMNamedNodeMap* attributes = reference->getAttributes();
  if (attributes == nullptr) {
    return kReferenceNoAttributes;
  }
  bool hasUri = false;
  bool signedProperties = false;
  std::string uri;
  for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
    const DOMNode* attribute = attributes->item(i);
    const std::string name = FromXml(attribute->getNodeName());
    if (name == "URI") {
      uri = FromXml(attribute->getNodeValue());
      hasUri = true;
    } else if (name == "Type" &&
               kz4::uri::IsSignedPropertiesType(FromXml(attribute->getNodeValue()))) {
      signedProperties = true;
    }
  }
  if (!hasUri) {
    return kReferenceNoUri;
  }
  // An XPointer's node set keeps the comments, which only a form with comments would digest: a
  // combination read here as the plain form's node set would be read wrongly, so it is refused.
  if (kz4::xades::IsXPointerUri(uri)) {
    const IdTransforms transforms = TransformsOf(reference);
    if (transforms.canonicalization != nullptr && transforms.canonicalization->withComments) {
      transformOut = std::string(transforms.canonicalization->uri);
      return kReferenceUnsupportedAlgorithm;
    }
  }
  uri = kz4::xades::SameDocumentUri(uri);
  // Given with the refusal too: its text names the reference whose Id is repeated.
  uriOut = uri;
  if (uri.size() > 1 && uri[0] == '#' &&
      IdCarriedMoreThanOnce(document, std::string_view(uri).substr(1))) {
    return kReferenceIdRepeated;
  }
  return signedProperties ? kReferenceSignedProperties : kReferenceOther;
}

int32_t KZ4XMLSignature::ReadReference(const char* uri, std::string& textOut) {
  if (document == nullptr || signatureNode == nullptr) {
    return kReadNoSignature;
  }
  if (uri != nullptr && *uri == '\0') {
    // The enveloped reference: the document without the Signature element, which stays out.
    DOMNode* parent = signatureNode->getParentNode();
    if (parent == nullptr) {
      return kReadNoParent;
    }
    if (parent->getNodeType() != DOMNode::ELEMENT_NODE) {
      // The signature is the document element: without it there is no document, only the
      // declaration the serialiser would write.
      textOut.clear();
      return kReadEmptyText;
    }
    // What the empty-URI references digest: the elements their filters name stay out.
    std::vector<EnvelopedFilter> filters;
    for (int32_t k = 0;; ++k) {
      std::string referenceUri;
      std::vector<unsigned char> digest;
      std::string xpath;
      std::string transform;
      const int32_t read = GetReferenceData(k, referenceUri, digest, xpath, transform);
      if (read == kReferenceNotFound) {
        break;
      }
      EnvelopedFilter filter;
      if (read >= 0 && referenceUri.empty() && ResolveEnvelopedFilter(xpath, filter)) {
        filters.push_back(std::move(filter));
      }
    }
    const IdTransforms transforms = TransformsOf(ReferenceElement(-1, ""));
    TreeChanges();
    parent->removeChild(signatureNode);
    for (const EnvelopedFilter& filter : filters) {
      if (!RemoveFilteredElements(filter)) {
        textOut.clear();
        return kReadEmptyText;
      }
    }
    if (transforms.canonicalization != nullptr && transforms.canonicalization->exclusive) {
      // The text the reference digests: declarations that no name of the document uses are
      // signed by nobody. An empty URI selects no comments, whichever form is named.
      static const XmlDsigCanonicalization kExclusive =
          *CanonicalizationOfUri(kz4::uri::kExclusiveC14n);
      if (!CanonicalNodeText(document, kExclusive, transforms.inclusivePrefixes, textOut)) {
        textOut.clear();
        return kReadEmptyText;
      }
    } else {
      textOut = SerializeNode(document);
    }
    CanonicalizeXmlText(textOut);
    return 0;
  }
  if (uri == nullptr || uri[0] != '#' || uri[1] == '\0') {
    return kReadBadUri;
  }
  // The element verification digests for this reference, by the same lookup.
  bool ambiguous = false;
  const DOMNode* element = ReferencedElement(signatureNode, uri + 1, &ambiguous);
  if (ambiguous) {
    return kReadIdRepeated;
  }
  if (element == nullptr) {
    return kReadIdNotFound;
  }
  if (HoldsSignature(element)) {
    // The element around the signature: what its reference digests, without the signature, as
    // the enveloped transform leaves it; nothing when its transforms do not say so.
    std::string enveloping;
    if (EnvelopingElementText(element, TransformsOf(ReferenceElement(-1, uri)), enveloping) != 0 ||
        enveloping.empty()) {
      textOut.clear();
      return kReadEmptyText;
    }
    // With the declaration line, as any other element is handed out; the text is canonical.
    CanonicalizeXmlText(enveloping);
    textOut = std::move(enveloping);
    return 0;
  }
  const IdTransforms transforms = TransformsOf(NamingReference(uri));
  // Through the base64 transform only the element's text is digested: its name and attributes
  // are handed out of no element, only its content, as an Object's is.
  const bool isObject =
      transforms.base64 || FromXml(element->getNodeName()).find("Object") != std::string::npos;
  std::string text;
  // Under exclusive canonicalisation the text the reference digests: the declarations in scope
  // that it leaves out are signed by nobody.
  const bool exclusive = !transforms.base64 && ExclusiveElementText(element, transforms, text);
  if (!exclusive) {
    text = SerializeNode(element);
    // The element with the declarations in scope at its place, canonical, without a
    // declaration.
    text = text.empty() ? text : AddNamespaceDeclarations(element, std::move(text));
  }
  if (text.empty()) {
    textOut.clear();
    return kReadEmptyText;
  }
  if (!isObject) {
    // Once more, for the XML declaration line the canonicaliser writes; the element text is
    // already canonical, so it comes back unchanged.
    CanonicalizeXmlText(text);
  } else {
    const size_t open = text.find('<');
    const size_t contentStart = open == std::string::npos ? open : StartTagEnd(text, open);
    const size_t endTag = text.rfind('<');
    if (contentStart == std::string::npos || endTag == std::string::npos || endTag < contentStart) {
      text.clear();  // no element left to cut the content from
    } else {
      text = text.substr(contentStart, endTag - contentStart);
    }
  }
  textOut = std::move(text);
  return 0;
}
