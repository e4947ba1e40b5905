// Same-document references by Id: the referenced element's canonical text digested and compared,
// and for the signed properties of a XAdES signature the signing certificate they name and the
// signature policy they carry.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AddressReader.h"
#include "common/Base64Text.h"
#include "DigestUtilities.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "document/SignedInfoDirectory.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "document/SameDocumentUri.h"
#include "verification/OutsideReferenceOctets.h"
#include "XmlCanonicalisers.h"
#include "common/XmlDsigAlgorithms.h"
#include "XmlText.h"
#include "XmlUris.h"

using kz4::xml::FromXml;
using xercesc::DOMNode;

namespace {

bool IsElement(const DOMNode* node) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
}

// Whether the SignedInfo of the signature marks its Reference to uri as the one to the signed
// properties.
bool TypedAsSignedProperties(const DOMNode* signature, const std::string& uri) {
  for (const DOMNode* child = signature->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (!IsElement(child) || LocalNameOf(child) != "SignedInfo") {
      continue;
    }
    for (const DOMNode* reference = child->getFirstChild(); reference != nullptr;
         reference = reference->getNextSibling()) {
      if (!IsElement(reference) || LocalNameOf(reference) != "Reference") {
        continue;
      }
      const auto* element = static_cast<const xercesc::DOMElement*>(reference);
      if (kz4::xades::SameDocumentUri(FromXml(element->getAttribute(kz4::xml::ToXml("URI").c_str()))) ==
              uri &&
          kz4::uri::IsSignedPropertiesType(
              FromXml(element->getAttribute(kz4::xml::ToXml("Type").c_str())))) {
        return true;
      }
    }
  }
  return false;
}

bool IsXadesSignedProperties(const DOMNode* element) {
  return LocalNameOf(element) == "SignedProperties" && element->getNamespaceURI() != nullptr &&
         kz4::uri::ReadsAs(FromXml(element->getNamespaceURI()), kz4::uri::kXades132);
}

// The digest by the algorithm of the policy document at the address: "file:///" read locally,
// "http://" and "https://" through the HTTP layer with its time-outs and size bound; empty for
// any other address or when it cannot be read.
std::vector<unsigned char> PolicyDocumentDigest(const std::string& address,
                                                const XmlDsigDigest& algorithm) {
  std::string errorText;
  constexpr kz4::address::Rule kPolicyAddresses{kz4::address::WebLetters::kLowerCase, 9, true,
                                                 true, true,
                                                 kz4::address::FileBound::kDocumentCap};
  const std::optional<kz4::address::Address> named =
      kz4::address::Recognise(address, kPolicyAddresses);
  if (!named) {
    return {};
  }
  if (named->scheme == kz4::address::Scheme::kFile) {
    std::vector<unsigned char> bytes;
    if (ReadLocalFile(named->target.c_str(), bytes) != 0) {
      return {};
    }
    return DigestBytes(algorithm, bytes.data(), bytes.size());
  }
  return ReadFileOrUrl(address.c_str(), errorText, *algorithm.hashType);
}

// The algorithm the DigestMethod of SigPolicyHash names (its first child, whatever prefix it has;
// SHA-1 when it names none); null for one outside the verifier's table.
const XmlDsigDigest* PolicyDigestAlgorithm(KZ4XMLObject& view, const std::string& hashChildren) {
  const std::string method = view.getAttribute(hashChildren.c_str(), "ALGORITHM", 0);
  return method.empty() ? DigestOfHashType(kz4::hash::kSha1) : DigestOfUri(method);
}

// The policy status of the signed properties (viewed by view, their prefix with colon p).
int32_t PolicyStatus(KZ4XMLObject& view, const std::string& p) {
  const std::string identifier = p + "SignedSignatureProperties/" + p + "SignaturePolicyIdentifier";
  if (view.getElement(identifier.c_str(), 0).empty()) {
    return kPolicyNone;
  }
  if (view.findNode((identifier + "/" + p + "SignaturePolicyImplied").c_str(), 0) != nullptr) {
    return kPolicyImplied;
  }
  const std::string policyId = identifier + "/" + p + "SignaturePolicyId/";
  // The digest value is the first child of SigPolicyHash with text (DigestMethod has none).
  const std::string hashPath = policyId + p + "SigPolicyHash/.";
  // Whole texts: an unsigned comment must not cut a signed value short.
  std::string hashText = SignedTextOf(view.findNode(hashPath.c_str(), 0));
  if (hashText.empty()) {
    hashText = SignedTextOf(view.findNode(hashPath.c_str(), 1));
  }
  if (hashText.empty()) {
    return kPolicyNoHash;
  }
  // The policy is digested with the algorithm its DigestMethod names, and the value must have
  // that algorithm's length.
  const std::vector<unsigned char> hash = Base64TextToBytes(hashText);
  const XmlDsigDigest* algorithm = PolicyDigestAlgorithm(view, hashPath);
  if (algorithm == nullptr || hash.size() != algorithm->length) {
    return kPolicyHashLength;
  }
  const std::string address = SignedTextOf(view.findNode(
      (policyId + p + "SigPolicyQualifiers/" + p + "SigPolicyQualifier/" + p + "SPURI").c_str(), 0));
  if (address.empty()) {
    return kPolicyNoAddress;
  }
  const std::vector<unsigned char> digest = PolicyDocumentDigest(address, *algorithm);
  if (digest.size() != algorithm->length) {
    return kPolicyNotRead;
  }
  return digest == hash ? kPolicyConfirmed : kPolicyDigestDiffers;
}

}  // namespace

int32_t KZ4XMLSignature::VerifyIdReference(const std::string& uri,
                                           std::vector<unsigned char> expectedDigest,
                                           const std::string& transformAlgorithm,
                                           int32_t position) {
  return VerifyIdReferenceAt(ReferenceElement(position, uri), uri, std::move(expectedDigest),
                             transformAlgorithm);
}

int32_t KZ4XMLSignature::VerifyIdReferenceAt(const DOMNode* reference, const std::string& uri,
                                             std::vector<unsigned char> expectedDigest,
                                             const std::string& transformAlgorithm) {
  if (document == nullptr || signatureNode == nullptr) {
    return kIdReferenceNoSignature;
  }
  // The first character is the "#" of a same-document reference.
  const std::string id = uri.size() > 1 ? uri.substr(1) : std::string();
  if (id.empty()) {
    return kIdReferenceNotFound;
  }
  // The one lookup the readers use too: what is verified here is what they return.
  bool ambiguous = false;
  const DOMNode* element = ReferencedElement(signatureNode, id, &ambiguous);
  // With two elements of that Id, which one a search meets first is the attacker's choice.
  if (ambiguous) {
    return kIdReferenceRepeated;
  }
  if (element == nullptr) {
    return kIdReferenceNotFound;
  }
  const bool signedProperties = IsXadesSignedProperties(element);
  if ((signedProperties || LocalNameOf(element) == "SignedProperties" ||
       (Directory() != nullptr ? Directory()->TypedAsSignedProperties(uri)
                               : TypedAsSignedProperties(signatureNode, uri))) &&
      !InOwnQualifyingProperties(element, signatureNode)) {
    return kIdReferenceForeignProperties;
  }

  const IdTransforms transforms = TransformsOf(reference);
  if (transforms.enveloped && HoldsSignature(element)) {
    // The element around the signature (the document element named by its Id): without the
    // signature, as the enveloped transform leaves it.
    std::string enveloping;
    if (const int32_t written = EnvelopingElementText(element, transforms, enveloping);
        written != 0) {
      return written;
    }
    return DigestLike(expectedDigest, reinterpret_cast<const unsigned char*>(enveloping.data()),
                      enveloping.size()) == expectedDigest
               ? kPolicyNone
               : kIdReferenceDigestMismatch;
  }

  std::string text = SerializeNode(element);
  if (text.empty()) {
    return kIdReferenceEmptyText;
  }
  // The element alone with the declarations in scope at its place, canonical.
  text = AddNamespaceDeclarations(element, std::move(text));
  if (text.empty()) {
    return kIdReferenceEmptyText;
  }
  if (transformAlgorithm == kz4::uri::kExclusiveC14n) {
    NormalizeNamespaceDeclarations(text);
    CanonicalizeAndStripProlog(text);
  }
  PutCanonicalMarksBack(replacementList, text);
  StripXmlDeclaration(text);

  // Through the base64 transform the element is digested as the bytes its text decodes to,
  // whether or not it says so in an Encoding attribute (the engine names the transform exactly
  // for the objects whose text it decoded); content the transform does not define is refused,
  // never decoded in part.
  std::vector<unsigned char> input;
  const Base64Content base64 =
      transforms.base64 ? DecodedBase64Text(element, input) : Base64Content::kNotBase64;
  if (base64 == Base64Content::kRefused) {
    return kIdReferenceDigestMismatch;
  }
  if (base64 == Base64Content::kNotBase64) {
    input.assign(text.begin(), text.end());
  } else {
    // The transforms behind base64 take its octets: a canonicalisation reads them as a document.
    const std::optional<std::string> taken =
        kz4::xades::OctetsAfterBase64(reference, std::string(input.begin(), input.end()));
    if (!taken) {
      return kIdReferenceDigestMismatch;
    }
    input.assign(taken->begin(), taken->end());
  }
  if (DigestLike(expectedDigest, input.data(), input.size()) != expectedDigest) {
    // Under exclusive canonicalisation the exact form too: the text above carries the xml:
    // attributes of the element's ancestors, which exclusive canonicalisation leaves out.
    std::string exclusive;
    if (base64 != Base64Content::kNotBase64 ||
        !ExclusiveElementText(element, transforms, exclusive) ||
        DigestLike(expectedDigest, reinterpret_cast<const unsigned char*>(exclusive.data()),
                   exclusive.size()) != expectedDigest) {
      return kIdReferenceDigestMismatch;
    }
  }
  if (!signedProperties) {
    return kPolicyNone;
  }
  // The properties are the signed ones: when they name a signing certificate it must be the one
  // whose key made the signature value, and only then is their policy worth a fetch.
  std::vector<unsigned char> certificate;
  if (GetSignerCertificate(certificate) != 0) {
    return kIdReferenceCertificateMismatch;
  }
  switch (MatchSigningCertificate(element, certificate)) {
    case SigningCertificateMatch::kNamed:
    case SigningCertificateMatch::kNoProperty:
      break;
    case SigningCertificateMatch::kIssuerDiffers:
      return kIdReferenceIssuerMismatch;
    case SigningCertificateMatch::kSerialDiffers:
      return kIdReferenceSerialMismatch;
    case SigningCertificateMatch::kIssuerSerialV2Differs:
      return kIdReferenceIssuerSerialV2Mismatch;
    case SigningCertificateMatch::kDigestDiffers:
      return kIdReferenceCertificateMismatch;
  }
  const std::string name = FromXml(element->getNodeName());
  const size_t colon = name.find(':');
  const std::string p = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
  KZ4XMLObject propertiesView;
  propertiesView.setDoc(const_cast<DOMNode*>(element));
  return PolicyStatus(propertiesView, p);
}
