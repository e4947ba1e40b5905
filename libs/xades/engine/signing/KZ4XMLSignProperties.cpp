// The signature builder's XAdES part: qualifying properties, data object formats, the embedded
// objects with their references, and the reference over SignedProperties.
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>

#include "common/Base64Text.h"
#include "DigestUtilities.h"
#include "HashAlgorithms.h"
#include "common/HashSelectors.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSign.h"
#include "KZ4XMLSignInternal.h"
#include "XmlCanonicalisers.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace {

using kz4::xml::FromXml;
using kz4::xml::ToXml;
using kz4::xml::XmlPtr;
namespace sign = kz4::xades::sign;

// Indexed by m_commitment - 1, so the order is part of the meaning: 1 is proof of origin and 6 is
// proof of creation.
constexpr const char* kCommitmentTypes[] = {
    kz4::uri::kProofOfOrigin, kz4::uri::kProofOfReceipt,  kz4::uri::kProofOfDelivery,
    kz4::uri::kProofOfSender, kz4::uri::kProofOfApproval, kz4::uri::kProofOfCreation,
};
// Searched for as plain text in canonical XML, which puts attribute values in double quotes. The
// leading blank keeps it from matching the tail of a longer attribute name.
constexpr auto kBase64Marker = kz4::uri::Join(" Encoding=\"", kz4::uri::kBase64Transform, "\"");
constexpr int32_t kCommentMark = 3;

// Compares the qualified name, prefix included, and minds case; NameIsNoCase ignores the case of
// ASCII letters.
bool NameIs(const xercesc::DOMNode* node, const char* name) {
  return node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
         FromXml(node->getNodeName()) == name;
}

bool NameIsNoCase(const xercesc::DOMNode* node, const char16_t* name) {
  return node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
         xercesc::XMLString::compareIStringASCII(node->getNodeName(),
                                                 reinterpret_cast<const XMLCh*>(name)) == 0;
}

// Looks at direct children only and returns the first match in document order. The parent must not
// be null.
xercesc::DOMNode* FirstChildNamed(xercesc::DOMNode* parent, const char16_t* name) {
  for (xercesc::DOMNode* child = parent->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (NameIsNoCase(child, name)) {
      return child;
    }
  }
  return nullptr;
}

// Replaces the first occurrence of each mark with its canonical text. A mark that is empty, absent
// or at the very start of the text is passed over.
void PutMarksBack(std::string& text, const std::vector<CanonicalMark>& marks) {
  for (const CanonicalMark& mark : marks) {
    const size_t at = text.find(mark.mark);
    if (mark.mark.empty() || at == std::string::npos || at == 0) {
      continue;
    }
    text.erase(at, mark.mark.size());
    // A mark of this kind is taken out and nothing is put in its place.
    if (mark.kind != kCommentMark) {
      text.insert(at, mark.canonical);
    }
  }
}

}  // namespace

int32_t KZ4XMLSign::MakeXades(xercesc::DOMNode* parent, int32_t policyKind) {
  return MakeQualifyingProperties(parent, policyKind, {}, {}, {}, {});
}

namespace {
// Shared by the whole process and atomic, so it can be set while another thread signs. Null means
// the system clock.
std::atomic<std::time_t (*)()> g_signingClock{nullptr};
}  // namespace

void KZ4XMLSign::SetClock(std::time_t (*clock)()) { g_signingClock = clock; }

std::string KZ4XMLSign::GetSigningTime() {
  // Read once, so that the null test and the call use the same pointer even if SetClock runs in
  // between.
  std::time_t (*clock)() = g_signingClock;
  const std::time_t now = clock != nullptr ? clock() : std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions: 124 and 2 are written as
  // 2024-03. A clock value of 0 gives 1970-01-01T00:00:00Z.
  std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
                static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>(utc.tm_hour),
                static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec));
  return text;
}

// Works in three passes: create the elements, label and fill them, then attach them from the top
// down. Policy kind 2 writes an explicit policy, 4 an implied one, any other value none. The
// certificate digest, issuer and serial number stay empty until Sign fills them. Returns -1 only
// without a parent or document.
int32_t KZ4XMLSign::MakeQualifyingProperties(xercesc::DOMNode* parent, int32_t policyKind,
                                             const std::string& policyId,
                                             const std::string& policyDigest,
                                             const std::string& policyUri,
                                             const std::string& policyNotice) {
  if (parent == nullptr) {
    parent = m_elements[kSignature];
  }
  if (parent == nullptr || m_document == nullptr) {
    return -1;
  }
  auto& e = m_elements;
  const std::string& ds = m_dsPrefix;
  const std::string& xa = m_xadesPrefix;
  xercesc::DOMElement* object = Create(ds, "Object");
  // The pointers kept in m_elements are also how later steps recognise a XAdES signature: Sign and
  // DataObjectProperties test them for null.
  e[kQualifyingProperties] = Create(xa, "QualifyingProperties");
  e[kSignedProperties] = Create(xa, "SignedProperties");
  e[kSignedSignatureProperties] = Create(xa, "SignedSignatureProperties");
  e[kSigningTime] = Create(xa, "SigningTime");
  e[kSigningCertificate] = Create(xa, "SigningCertificate");
  e[kCert] = Create(xa, "Cert");
  e[kCertDigest] = Create(xa, "CertDigest");
  e[kCertDigestMethod] = Create(ds, "DigestMethod");
  e[kCertDigestValue] = Create(ds, "DigestValue");
  e[kIssuerSerial] = Create(xa, "IssuerSerial");
  e[kX509IssuerName] = Create(ds, "X509IssuerName");
  e[kX509SerialNumber] = Create(ds, "X509SerialNumber");
  if (policyKind == 2) {
    e[kSignaturePolicyIdentifier] = Create(xa, "SignaturePolicyIdentifier");
    e[kSignaturePolicyId] = Create(xa, "SignaturePolicyId");
    e[kSigPolicyId] = Create(xa, "SigPolicyId");
    e[kPolicyIdentifier] = Create(xa, "Identifier");
    e[kSigPolicyHash] = Create(xa, "SigPolicyHash");
    e[kPolicyDigestMethod] = Create(ds, "DigestMethod");
    e[kPolicyDigestValue] = Create(ds, "DigestValue");
    e[kSigPolicyQualifiers] = Create(xa, "SigPolicyQualifiers");
    e[kSigPolicyQualifier] = Create(xa, "SigPolicyQualifier");
    e[kSPURI] = Create(xa, "SPURI");
    e[kSPUserNotice] = Create(xa, "SPUserNotice");
    e[kExplicitText] = Create(xa, "ExplicitText");
  } else if (policyKind == 4) {
    e[kSignaturePolicyIdentifier] = Create(xa, "SignaturePolicyIdentifier");
    e[kSignaturePolicyImplied] = Create(xa, "SignaturePolicyImplied");
  }
  // A failure while labelling or attaching leaves out what was not attached yet; the
  // commitment is still written.
  try {
    SetId(object, "ZOLM-Object-Id-");
    SetId(e[kQualifyingProperties], "ZOLM-QualifyingProperties-Id-");
    // Target has to name the Id of the Signature element, so m_signatureId must be set by now.
    SetAttribute(e[kQualifyingProperties], "Target", "#" + m_signatureId);
    if (m_namespaceMode == 1) {
      SetAttribute(e[kQualifyingProperties], sign::DeclarationName(xa), kz4::uri::kXades132);
    }
    // The Id is kept because XadesReference builds its URI from it.
    SetId(e[kSignedProperties], "ZOLM-SignedProperties-Id-", &m_signedPropertiesId);
    SetId(e[kSignedSignatureProperties], "ZOLM-SignedSignatureProperties-Id-");
    SetText(e[kSigningTime], GetSigningTime());
    // With one prefix for both namespaces, the declaration on QualifyingProperties would pull
    // these XML-DSig elements into the XAdES namespace, so each declares the prefix again.
    // XadesReference tests the same condition to get the declarations back into the digested text;
    // keep the two alike.
    if (ds == xa && m_namespaceMode == 1) {
      for (Part part : {kCertDigestMethod, kCertDigestValue, kX509IssuerName, kX509SerialNumber}) {
        SetAttribute(e[part], sign::DeclarationName(ds), kz4::uri::kXmlDsig);
      }
    }
    SetAttribute(e[kCertDigestMethod], "Algorithm", sign::DigestMethodFor(kz4::hash::kSha1));
    const bool qualified = !policyUri.empty() || !policyNotice.empty();
    if (policyKind == 2) {
      SetText(e[kPolicyIdentifier], policyId);
      // Declares the identifier to be an OID written as a URI, such as urn:oid:1.2.3; policyId
      // itself is written unchanged.
      SetAttribute(e[kPolicyIdentifier], "Qualifier", "OIDAsURI");
      SetAttribute(e[kPolicyDigestMethod], "Algorithm", sign::DigestMethodFor(kz4::hash::kSha1));
      // Written as it comes, so the caller has to supply the base64 SHA-1 digest that the
      // DigestMethod above announces.
      SetText(e[kPolicyDigestValue], policyDigest);
      if (!policyUri.empty()) {
        SetText(e[kSPURI], policyUri);
      }
      if (!policyNotice.empty()) {
        SetText(e[kExplicitText], policyNotice);
      }
    } else if (policyKind == 4) {
      // The xsi:type value uses the xs prefix inside an attribute value, so both prefixes have to
      // be declared for a reader to resolve it.
      SetAttribute(e[kSignaturePolicyImplied], "xmlns:xs", kz4::uri::kXmlSchema);
      SetAttribute(e[kSignaturePolicyImplied], "xmlns:xsi", kz4::uri::kXmlSchemaInstance);
      SetAttribute(e[kSignaturePolicyImplied], "xsi:type", "xs:string");
    }

    parent->appendChild(object);
    object->appendChild(e[kQualifyingProperties]);
    e[kQualifyingProperties]->appendChild(e[kSignedProperties]);
    // The XAdES schema fixes the order of children: SigningTime, SigningCertificate, then the
    // policy identifier, and within Cert the digest before IssuerSerial.
    e[kSignedProperties]->appendChild(e[kSignedSignatureProperties]);
    e[kSignedSignatureProperties]->appendChild(e[kSigningTime]);
    e[kSignedSignatureProperties]->appendChild(e[kSigningCertificate]);
    e[kSigningCertificate]->appendChild(e[kCert]);
    e[kCert]->appendChild(e[kCertDigest]);
    e[kCertDigest]->appendChild(e[kCertDigestMethod]);
    e[kCertDigest]->appendChild(e[kCertDigestValue]);
    e[kCert]->appendChild(e[kIssuerSerial]);
    e[kIssuerSerial]->appendChild(e[kX509IssuerName]);
    e[kIssuerSerial]->appendChild(e[kX509SerialNumber]);
    if (policyKind == 2 || policyKind == 4) {
      e[kSignedSignatureProperties]->appendChild(e[kSignaturePolicyIdentifier]);
    }
    if (policyKind == 2) {
      e[kSignaturePolicyIdentifier]->appendChild(e[kSignaturePolicyId]);
      e[kSignaturePolicyId]->appendChild(e[kSigPolicyId]);
      e[kSigPolicyId]->appendChild(e[kPolicyIdentifier]);
      e[kSignaturePolicyId]->appendChild(e[kSigPolicyHash]);
      e[kSigPolicyHash]->appendChild(e[kPolicyDigestMethod]);
      e[kSigPolicyHash]->appendChild(e[kPolicyDigestValue]);
      // The qualifier elements were created in any case but are attached only when there is a URI
      // or a notice, so no empty container is written.
      if (qualified) {
        e[kSignaturePolicyId]->appendChild(e[kSigPolicyQualifiers]);
        e[kSigPolicyQualifiers]->appendChild(e[kSigPolicyQualifier]);
      }
      if (!policyUri.empty()) {
        e[kSigPolicyQualifier]->appendChild(e[kSPURI]);
      }
      if (!policyNotice.empty()) {
        e[kSigPolicyQualifier]->appendChild(e[kSPUserNotice]);
        e[kSPUserNotice]->appendChild(e[kExplicitText]);
      }
    } else if (policyKind == 4) {
      e[kSignaturePolicyIdentifier]->appendChild(e[kSignaturePolicyImplied]);
    }
  } catch (const xercesc::DOMException&) {
  }
  // Runs after the attaching, so that SignedDataObjectProperties lands behind
  // SignedSignatureProperties, as the schema orders them.
  AddCommitment();
  return 0;
}

// Makes the element on first use, so a signature with no commitment and no data object format does
// not get an empty one. Returns null when there are no SignedProperties to hold it.
xercesc::DOMElement* KZ4XMLSign::DataObjectProperties() {
  if (m_elements[kSignedDataObjectProperties] == nullptr &&
      m_elements[kSignedProperties] != nullptr) {
    xercesc::DOMElement* made = Create(m_xadesPrefix, "SignedDataObjectProperties");
    SetId(made, "ZOLM-SignedDataObjectProperties-Id-");
    m_elements[kSignedProperties]->appendChild(made);
    m_elements[kSignedDataObjectProperties] = made;
  }
  return m_elements[kSignedDataObjectProperties];
}

// Zero or less means no commitment. Values 1 to 6 pick a URI from kCommitmentTypes; a larger one
// leaves the Identifier without text.
void KZ4XMLSign::AddCommitment() {
  if (m_commitment <= 0) {
    return;
  }
  xercesc::DOMElement* properties = DataObjectProperties();
  if (properties == nullptr) {
    return;
  }
  try {
    xercesc::DOMElement* indication = Create(m_xadesPrefix, "CommitmentTypeIndication");
    // Kept so that AddObjectDataObjectFormat can move the indication behind the formats it adds.
    m_elements[kCommitmentTypeIndication] = indication;
    xercesc::DOMElement* typeId = Create(m_xadesPrefix, "CommitmentTypeId");
    xercesc::DOMElement* identifier = Create(m_xadesPrefix, "Identifier");
    xercesc::DOMElement* all = Create(m_xadesPrefix, "AllSignedDataObjects");
    properties->appendChild(indication);
    indication->appendChild(typeId);
    typeId->appendChild(identifier);
    if (m_commitment <= 6) {
      SetText(identifier, kCommitmentTypes[m_commitment - 1]);
    }
    indication->appendChild(all);
  } catch (const xercesc::DOMException&) {
  }
}

// Writes objectReference unchanged, so the caller supplies the "#" itself;
// AddObjectDataObjectFormat adds it to a bare Id.
int32_t KZ4XMLSign::AddDataObjectFormat(const std::string& objectReference) {
  if (m_parent == nullptr || m_document == nullptr || m_elements[kSignedInfo] == nullptr) {
    return -1;
  }
  xercesc::DOMElement* properties = DataObjectProperties();
  if (properties == nullptr) {
    return -1;
  }
  xercesc::DOMElement* format = Create(m_xadesPrefix, "DataObjectFormat");
  xercesc::DOMElement* description = Create(m_xadesPrefix, "Description");
  try {
    xercesc::DOMNode* first = properties->getFirstChild();
    if (first != nullptr) {
      // The schema wants DataObjectFormat ahead of CommitmentTypeIndication. With the commitment
      // as the only child, the format takes its place and the commitment goes back in behind it.
      properties->replaceChild(format, first);
      properties->appendChild(first);
    } else {
      properties->appendChild(format);
    }
    SetAttribute(format, "ObjectReference", objectReference);
    format->appendChild(description);
    SetText(description, "XML document");
  } catch (const xercesc::DOMException&) {
    return -1;
  }
  return 0;
}

int32_t KZ4XMLSign::AddObjectDataObjectFormat(const std::u16string& description,
                                              const std::string& referenceId) {
  xercesc::DOMElement* properties = DataObjectProperties();
  if (properties == nullptr) {
    // A plain XML-DSig signature has no signed properties to describe its objects in.
    return 0;
  }
  xercesc::DOMElement* format = Create(m_xadesPrefix, "DataObjectFormat");
  xercesc::DOMElement* descriptionElement = Create(m_xadesPrefix, "Description");
  xercesc::DOMElement* mimeType = Create(m_xadesPrefix, "MimeType");
  properties->appendChild(format);
  format->appendChild(descriptionElement);
  format->appendChild(mimeType);
  SetAttribute(format, "ObjectReference", "#" + referenceId);
  // The description is already UTF-16, so it goes straight to Xerces without the conversion that
  // SetText makes for narrow text.
  descriptionElement->setTextContent(XmlPtr(description));
  SetText(mimeType, "text/plain");
  // The new format was appended behind the commitment; taking the commitment out and appending it
  // again restores the schema order, so commitment, format becomes format, commitment.
  if (xercesc::DOMElement* indication = m_elements[kCommitmentTypeIndication]) {
    properties->removeChild(indication);
    properties->appendChild(indication);
  }
  return 0;
}

// Makes at most count objects and stops early, still with 0, when no entry is left. The entries
// are looked for among the children of m_parent's grandparent; -2 means there is no such node.
int32_t KZ4XMLSign::MakeObject(int32_t count) {
  if (m_parent == nullptr) {
    return -1;
  }
  xercesc::DOMNode* holder = m_parent->getParentNode();
  xercesc::DOMNode* root = holder == nullptr ? nullptr : holder->getParentNode();
  if (root == nullptr) {
    return -2;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Each object made removes its entry from root, so the next round finds the following one.
    if (MakeOneObject(root) == 0) {
      break;
    }
  }
  return 0;
}

// Turns one entry into an Object of the signature with its Reference; returns 1 when it did and 0
// when there was nothing to take. The entry's first child is the content. The first child of the
// node after it may give either the object's Id (Description2) or its description (Description).
int32_t KZ4XMLSign::MakeOneObject(xercesc::DOMNode* root) {
  // MyObject3 is tried only when no MyObject2 is left, so the objects come out in that order
  // whatever their order in the document.
  xercesc::DOMNode* entry = FirstChildNamed(root, u"MyObject2");
  if (entry == nullptr) {
    entry = FirstChildNamed(root, u"MyObject3");
  }
  if (entry == nullptr || m_elements[kSignature] == nullptr) {
    return 0;
  }
  xercesc::DOMNode* content = entry->getFirstChild();
  if (content == nullptr) {
    return 0;
  }

  std::string objectId;
  const xercesc::DOMNode* extra = content->getNextSibling();
  if (extra != nullptr && NameIs(extra->getFirstChild(), "Description2")) {
    objectId = FromXml(extra->getFirstChild()->getTextContent());
  }
  // An Id already in the document would make the object's Reference point elsewhere.
  if (objectId.empty() || m_ids.Taken(objectId)) {
    objectId = MakeUniqueId("ZOLM-Object-Id-");
  }

  // The entry leaves the document and the object takes its content: the Ids in use are counted
  // again for both.
  m_ids.RemoveTree(entry);
  xercesc::DOMElement* object = Create(m_dsPrefix, "Object");
  SetAttribute(object, "Id", objectId);
  // The content element itself is dropped, so its attributes move to the Object, including an
  // Encoding that the digest step below looks for.
  if (const xercesc::DOMNamedNodeMap* attributes = content->getAttributes()) {
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
      const xercesc::DOMNode* attribute = attributes->item(i);
      object->setAttribute(attribute->getNodeName(), attribute->getNodeValue());
    }
  }
  m_elements[kSignature]->appendChild(object);
  // Taking the first child each time until none is left keeps the children in their order.
  while (xercesc::DOMNode* child = content->getFirstChild()) {
    object->appendChild(content->removeChild(child));
  }
  entry->removeChild(content);

  std::u16string description;
  // With the content removed, this is the node that followed it.
  const xercesc::DOMNode* rest = entry->getFirstChild();
  if (rest != nullptr && NameIs(rest->getFirstChild(), "Description")) {
    const XMLCh* text = rest->getFirstChild()->getTextContent();
    description = text == nullptr ? u"" : reinterpret_cast<const char16_t*>(text);
  }
  root->removeChild(entry);
  m_ids.AddTree(object);

  // Serialised only after the object is in its final place, since the namespace declarations in
  // scope there are part of the canonical text.
  std::string canonical = sign::CanonicalText(object, SerializeNode(object));
  if (m_marks != nullptr) {
    PutMarksBack(canonical, *m_marks);
  }
  const size_t open = canonical.find('<');
  // Canonical XML has no XML declaration, so everything before the next tag is cut.
  if (open != std::string::npos && canonical.compare(open, 6, "<?xml ") == 0) {
    const size_t next = canonical.find('<', open + 1);
    canonical.erase(0, next == std::string::npos ? canonical.size() : next);
  }

  std::vector<unsigned char> bytes;
  int32_t mode = sign::kPlainReference;
  // A marker before the second "<" lies in the Object's own start tag; one further on belongs to a
  // nested element and does not count.
  const size_t second = canonical.find('<', canonical.find('<') + 1);
  const size_t marker = canonical.find(kBase64Marker.data());
  if (marker != std::string::npos && marker < second) {
    const size_t start = canonical.find('>', marker);
    const size_t end = canonical.find('<', start);
    if (start != std::string::npos) {
      // Decodes the text between the start tag and the next tag: content SGVsbG8= is digested as
      // the five bytes of Hello. If nothing decodes, the canonical text is digested as a plain
      // reference.
      bytes = Base64TextToBytes(canonical.substr(start + 1, end - start - 1));
    }
    if (!bytes.empty()) {
      mode = sign::kBase64Reference;
    }
  }
  if (bytes.empty()) {
    bytes.assign(canonical.begin(), canonical.end());
  }
  // Read once, so that the digest and the method announced in the Reference agree even if the
  // setting changes meanwhile.
  const int32_t digestType = kz4::xades::g_referenceDigestType.load();
  const std::vector<unsigned char> digest = ComputeDigest(bytes.data(), bytes.size(), digestType);

  std::string referenceId;
  AddReference(nullptr, "", "#" + objectId, BytesToBase64Text(digest), digestType, mode,
               &referenceId);
  // The format points at the Id of the Reference, not of the Object, so it can be written only
  // once AddReference has returned that Id.
  if (!description.empty() && !referenceId.empty()) {
    AddObjectDataObjectFormat(description, referenceId);
  }
  return 1;
}

// Digests SignedProperties as they stand, so nothing inside them may change afterwards; Sign calls
// it after the signer data are in. Returns -1 when there is no text to digest.
int32_t KZ4XMLSign::XadesReference() {
  const std::string canonical =
      sign::SignedPropertiesDigestText(m_elements[kSignedProperties], m_dsPrefix, m_xadesPrefix,
                                       m_dsPrefix == m_xadesPrefix && m_namespaceMode == 1);
  if (canonical.empty()) {
    return -1;
  }
  const int32_t digestType = kz4::xades::g_referenceDigestType.load();
  const std::vector<unsigned char> digest = ComputeDigest(
      reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), digestType);
  // The Type is how verifiers tell this reference from those over the signed content, as XAdES
  // requires.
  AddReference(nullptr, kz4::uri::kSignedPropertiesType, "#" + m_signedPropertiesId,
               BytesToBase64Text(digest), digestType, sign::kPlainReference, nullptr);
  return 0;
}
