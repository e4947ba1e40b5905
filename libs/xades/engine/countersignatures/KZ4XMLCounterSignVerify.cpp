// Verifying a countersignature with the signature reader's checks: every reference of its
// SignedInfo (the signed properties with the certificate they name, and the countersigned
// SignatureValue element), its place in the countersigned signature, and its value with the hash
// its SignatureMethod names.
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "HashAlgorithms.h"
#include "KZ4XMLCounterSign.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "XmlText.h"
#include "XmlUris.h"

using xercesc::DOMNode;

namespace {

// One reference of the countersignature's SignedInfo as read.
struct ReadReference {
  std::string uri;
  std::vector<unsigned char> digest;
  std::string transform;
  DOMNode* target = nullptr;
  bool repeated = false;
};

bool IsElement(const DOMNode* node) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
}

bool InNamespace(const DOMNode* node, const char* namespaceUri) {
  const XMLCh* uri = node->getNamespaceURI();
  return uri != nullptr && kz4::uri::ReadsAs(kz4::xml::FromXml(uri), namespaceUri);
}

// The signature the countersignature sits in, by the chain CounterSignature,
// UnsignedSignatureProperties, UnsignedProperties, QualifyingProperties, Object, Signature; and
// that QualifyingProperties must be the one whose signed properties that signature covers, so
// the countersignature stands where that signature's own properties are. Null otherwise.
DOMNode* CountersignedSignatureOf(const DOMNode* countersignature) {
  static const char* const kChain[] = {"COUNTERSIGNATURE",
                                       "UNSIGNEDSIGNATUREPROPERTIES",
                                       "UNSIGNEDPROPERTIES",
                                       "QUALIFYINGPROPERTIES",
                                       "OBJECT",
                                       "SIGNATURE"};
  const DOMNode* node = countersignature;
  const DOMNode* qualifying = nullptr;
  for (const char* name : kChain) {
    node = node->getParentNode();
    if (!IsElement(node) || UpperLocalNameOf(node) != name) {
      return nullptr;
    }
    const bool dsig = std::string(name) == "OBJECT" || std::string(name) == "SIGNATURE";
    if (!InNamespace(node, dsig ? kz4::uri::kXmlDsig : kz4::uri::kXades132)) {
      return nullptr;
    }
    if (std::string(name) == "QUALIFYINGPROPERTIES") {
      qualifying = node;
    }
  }
  std::string ds;
  if (KZ4XMLSignature::IdentifySignature(node, &ds, nullptr) < kSignatureKindXmlDsig) {
    return nullptr;
  }
  const DOMNode* covered = KZ4XMLSignature::CoveredSignedProperties(node, ds);
  if (covered == nullptr || covered->getParentNode() != qualifying) {
    return nullptr;
  }
  return const_cast<DOMNode*>(node);
}

// The SignatureValue element of the signature: its first child element of that name.
const DOMNode* SignatureValueOf(const DOMNode* signature) {
  for (const DOMNode* child = signature->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (IsElement(child) && UpperLocalNameOf(child) == "SIGNATUREVALUE" &&
        InNamespace(child, kz4::uri::kXmlDsig)) {
      return child;
    }
  }
  return nullptr;
}

// The value check's answer in the countersignature's codes.
int32_t ValueResult(int32_t checked) {
  switch (checked) {
    case kValueVerified:
      return kCounterValid;
    case kValueNoSignedInfo:
    case kValueRepeatedElement:
      return kCounterNoSignedInfo;
    case kValueNoSignatureValue:
      return kCounterNoSignatureValue;
    case kValueEmptySignedInfo:
    case kValueCanonicalFailed:
      return kCounterEmptySignedInfo;
    case kValueNoSignature:
    case kValueNoCertificate:
    case kValueSignerAmbiguous:
    case kValueBadCertificate:
      return kCounterBadCertificate;
    case kValueNoVerifyContext:
      return kCounterNoVerifier;
    case kValueNoPublicKey:
      return kCounterNoPublicKey;
    case kValueHashUnavailable:
    case kValueUnsupportedAlgorithm:
      return kCounterHashUnavailable;
    case kValueHashFailed:
      return kCounterHashFailed;
    default:
      return kCounterValueWrong;  // not verified, or a value that does not decode
  }
}

// Only RSA with SHA-1, SHA-256 or SHA-512 is accepted for a countersignature.
bool SignatureMethodAccepted(const DOMNode* signature, const std::string& dsPrefix) {
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  KZ4XMLObject view;
  view.setDoc(const_cast<DOMNode*>(signature));
  const kz4::hash::HashAlgorithm* hash = kz4::hash::HashOfSignatureUri(
      view.getAttribute((p + "SignedInfo/" + p + "SignatureMethod").c_str(), "ALGORITHM", 0));
  return hash != nullptr && hash->hashType &&
         (*hash->hashType == kz4::hash::kSha1 || *hash->hashType == kz4::hash::kSha256 ||
          *hash->hashType == kz4::hash::kSha512);
}

// Reads every reference; kCounterValid when all are same-document references that read.
int32_t ReadReferences(KZ4XMLSignature& reader, std::vector<ReadReference>& references) {
  for (int32_t k = 0;; ++k) {
    ReadReference reference;
    std::string xpath;
    const int32_t read =
        reader.GetReferenceData(k, reference.uri, reference.digest, xpath, reference.transform);
    if (read == kReferenceNotFound) {
      break;
    }
    if (read == kReferenceUnsupportedAlgorithm || read == kReferenceDigestLength) {
      return kCounterHashUnavailable;
    }
    if (read == kReferenceIdRepeated) {
      return kCounterTargetMissing;
    }
    if (read < 0 || reference.uri.size() < 2 || reference.uri[0] != '#' ||
        reference.digest.empty()) {
      return kCounterReferencesUnread;
    }
    reference.target = KZ4XMLSignature::ReferencedElement(
        reader.GetSignatureNode(), reference.uri.substr(1), &reference.repeated);
    references.push_back(std::move(reference));
  }
  return references.size() < 2 ? kCounterReferencesUnread : kCounterValid;
}

}  // namespace

int32_t KZ4XMLCounterSign::Verify(const std::string& id) {
  if (!m_hasDocument || id.empty()) {
    return kCounterNotFound;
  }
  KZ4XMLSignature reader(m_documentText.c_str(), 0);
  xercesc::DOMDocument* document = reader.GetDocument();
  if (document == nullptr) {
    return kCounterNotFound;
  }
  // The countersignature's own Id must name it alone.
  bool repeated = false;
  if (KZ4XMLSignature::ReferencedElement(document->getDocumentElement(), id, &repeated) ==
          nullptr ||
      repeated || reader.SelectById(id.c_str()) != 0) {
    return kCounterNotFound;
  }
  const DOMNode* signature = reader.GetSignatureNode();
  const std::string ds = reader.GetDsPrefix();
  if (UpperLocalNameOf(signature) != "SIGNATURE" || !InNamespace(signature, kz4::uri::kXmlDsig)) {
    return kCounterNotFound;
  }

  // Its signed properties: covered by a reference, nothing beside them uncovered.
  const DOMNode* properties = KZ4XMLSignature::CoveredSignedProperties(signature, ds);
  if (properties == nullptr || !KZ4XMLSignature::QualifyingPropertiesCovered(signature, ds)) {
    return kCounterNoSignedProperties;
  }
  std::vector<ReadReference> references;
  if (const int32_t read = ReadReferences(reader, references); read != kCounterValid) {
    return read;
  }

  // The signed properties' digest and the certificate they name.
  for (const ReadReference& reference : references) {
    if (reference.target != properties) {
      continue;
    }
    const int32_t checked =
        reader.VerifyIdReference(reference.uri, reference.digest, reference.transform);
    if (checked == kIdReferenceCertificateMismatch || checked == kIdReferenceIssuerMismatch ||
        checked == kIdReferenceSerialMismatch || checked == kIdReferenceIssuerSerialV2Mismatch) {
      return kCounterOtherSigner;
    }
    if (checked < 0) {
      return kCounterPropertiesDigest;
    }
  }

  // The other references: each names one element of the document.
  for (const ReadReference& reference : references) {
    if (reference.target != properties && (reference.target == nullptr || reference.repeated)) {
      return kCounterTargetMissing;
    }
  }
  const DOMNode* countersigned = CountersignedSignatureOf(signature);
  if (countersigned == nullptr) {
    return kCounterNotNested;
  }
  const DOMNode* countersignedValue = SignatureValueOf(countersigned);
  bool coversValue = false;
  for (const ReadReference& reference : references) {
    coversValue =
        coversValue || (countersignedValue != nullptr && reference.target == countersignedValue);
  }
  if (!coversValue) {
    return kCounterWrongTarget;
  }
  for (const ReadReference& reference : references) {
    if (reference.target != properties &&
        reader.VerifyIdReference(reference.uri, reference.digest, reference.transform) < 0) {
      return kCounterTargetDigest;
    }
  }
  // A countersignature signs the countersigned value and its own properties, nothing else.
  for (const ReadReference& reference : references) {
    if (reference.target != properties && reference.target != countersignedValue) {
      return kCounterWrongTarget;
    }
  }

  if (!SignatureMethodAccepted(signature, ds)) {
    return kCounterHashUnavailable;
  }
  return ValueResult(reader.VerifySignatureValue());
}
