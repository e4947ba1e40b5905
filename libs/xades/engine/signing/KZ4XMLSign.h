// The signature builder: writes one XML-DSig signature with XAdES qualifying properties into a
// DOM document its caller owns, and signs it. One builder per signature, made on the stack:
// construct with the prefixes, setDoc and setParent, CreateSignature, AddReference as needed,
// MakeQualifyingProperties and MakeObject, then one certificate selection, which also signs.
//
// Elements are created by qualified name without namespace support; namespace declarations are
// plain "xmlns" / "xmlns:<prefix>" attributes. Texts are narrow (UTF-8).
//
// Exported for the engine's tests only; no caller outside the library uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "IdsInUse.h"
#include "KZ4XAdESExport.h"
#include "KeyHandle.h"
#include "common/CanonicalMark.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

class KZ4Certificate;
class KeptSigningKey;
struct OpenedPfx;
class KZ4XMLObject;

class KZ4XADES_API KZ4XMLSign {
 public:
  // The elements the builder makes and reaches again later, one handle each.
  enum Part : size_t {
    kSignature,
    kSignedInfo,
    kCanonicalizationMethod,
    kSignatureMethod,
    kSignatureValue,
    kKeyInfo,
    kX509Data,
    kX509Certificate,
    kQualifyingProperties,
    kSignedProperties,
    kSignedSignatureProperties,
    kSigningTime,
    kSigningCertificate,
    kCert,
    kCertDigest,
    kCertDigestMethod,
    kCertDigestValue,
    kIssuerSerial,
    kX509IssuerName,
    kX509SerialNumber,
    kSignaturePolicyIdentifier,
    kSignaturePolicyId,
    kSigPolicyId,
    kPolicyIdentifier,
    kSignaturePolicyImplied,
    kSigPolicyHash,
    kPolicyDigestMethod,
    kPolicyDigestValue,
    kSigPolicyQualifiers,
    kSigPolicyQualifier,
    kSPURI,
    kSPUserNotice,
    kExplicitText,
    kSignedDataObjectProperties,
    kCommitmentTypeIndication,
    kPartCount
  };

  // Prefixes with or without their colon ("ds" and "ds:" are the same); empty: unprefixed.
  KZ4XMLSign(const std::string& dsPrefix, const std::string& xadesPrefix);
  KZ4XMLSign();
  ~KZ4XMLSign();
  KZ4XMLSign(const KZ4XMLSign&) = delete;
  KZ4XMLSign& operator=(const KZ4XMLSign&) = delete;

  // --- skeleton, Ids and references ---
  // The document written into (borrowed); must come before anything that creates elements.
  void setDoc(xercesc::DOMDocument* document);
  // The Ids of a document the tree holds only the root element of (borrowed; after setDoc):
  // made Ids avoid them too.
  void setOutsideIds(StreamedIds* ids) { m_ids.SetOutside(ids); }
  // Ids the document's DTD gives elements its tree no longer shows (sorted; borrowed).
  void setDeclaredIds(const std::vector<std::string>* ids) { m_ids.SetDeclared(ids); }
  // The default parent of the Signature element (borrowed).
  void setParent(xercesc::DOMNode* parent);
  xercesc::DOMDocument* getDoc() const { return m_document; }
  xercesc::DOMNode* getParent() const { return m_parent; }
  void setPrefixes(const std::string& dsPrefix, const std::string& xadesPrefix);

  // Appends Signature (SignedInfo, SignatureValue, KeyInfo/X509Data/X509Certificate) to parent
  // (null: the stored parent). 0; -1 no parent or no document; -2 the document refused a label
  // or an attachment (nothing attached then). optionBits change nothing written.
  int32_t CreateSignature(xercesc::DOMNode* parent, uint32_t optionBits);
  // The stem followed by the smallest number no element of the document carries as its Id.
  std::string MakeUniqueId(const std::string& stem);
  // Appends a Reference to signedInfo (null: the skeleton's). Mode 0 plain (Type when not
  // empty), 1 enveloped (enveloped-signature and c14n transforms, no Type), 2 plain with the
  // base64 transform (MakeObject's base64 objects). digestType: 1 SHA-256, 3 SHA-512, else
  // SHA-1. 0, or -1 without SignedInfo or document. referenceId, when given, receives the Id.
  int32_t AddReference(xercesc::DOMElement* signedInfo, std::string type, std::string uri,
                       std::string digestValue, int32_t digestType, int32_t mode,
                       std::string* referenceId);

  // --- qualifying properties and signed objects ---
  // MakeQualifyingProperties with empty policy texts.
  int32_t MakeXades(xercesc::DOMNode* parent, int32_t policyKind);
  // Appends the Object with QualifyingProperties/SignedProperties to parent (null: Signature).
  // policyKind 2: explicit policy (SignaturePolicyId); 4: SignaturePolicyImplied; else none.
  // 0, or -1 without parent or document.
  int32_t MakeQualifyingProperties(xercesc::DOMNode* parent, int32_t policyKind,
                                   const std::string& policyId, const std::string& policyDigest,
                                   const std::string& policyUri, const std::string& policyNotice);
  // The current UTC time as "YYYY-MM-DDThh:mm:ssZ".
  static std::string GetSigningTime();
  // The clock GetSigningTime reads (nullptr: the system's). Tests that compare two signings byte
  // for byte hold it still, so that a busy machine cannot put the two in different seconds.
  static void SetClock(std::time_t (*clock)());
  // The countersignature's DataObjectFormat, put first in SignedDataObjectProperties. 0, or -1.
  int32_t AddDataObjectFormat(const std::string& objectReference);
  // An embedded object's DataObjectFormat, kept before CommitmentTypeIndication. 0.
  int32_t AddObjectDataObjectFormat(const std::u16string& description,
                                    const std::string& referenceId);
  // Turns up to count MyObject2 entries of the container root (the grandparent of the stored
  // parent) into Object elements of the signature, each with its Reference. 0; -1 no parent;
  // -2 no container root.
  int32_t MakeObject(int32_t count);
  // Adds the SignedProperties Reference over the canonical SignedProperties. 0, or -1 when
  // SignedProperties serialises to nothing or lacks IssuerSerial.
  int32_t XadesReference();

  // --- signer certificate and signature value ---
  void SetCertificate(const unsigned char* der, size_t length);
  void SetCertificateDer(const std::vector<unsigned char>& der);
  void SetCertificateText(const std::string& text);
  void SetCertificateBase64(const std::string& base64);
  // Signer data; empty without a certificate or when it cannot be read.
  std::string GetSignerIssuerName();
  std::string GetSignerSerialNumber();
  std::string GetSignerCertDigest();
  // Each selection ends in Sign and returns its result, or a negative code with m_errorText.
  int32_t SelectCertificate();
  // With keptKey, the key read from the store is the one kept there when it is the same (see
  // KeptSigningKey), and is kept there otherwise.
  int32_t SelectCertificateBySha1(const std::string& thumbprint, KeptSigningKey* keptKey = nullptr);
  // The password is wiped before this returns; it is never logged or kept.
  int32_t SelectCertificatePfx(const unsigned char* pfx, size_t length, std::string password,
                               const std::string& thumbprint);
  // As above, with a PFX opened before; its key is taken out of it (or the same one kept in
  // keptKey is used, as for the store).
  int32_t SelectCertificatePfx(OpenedPfx& pfx, const std::string& thumbprint,
                               KeptSigningKey* keptKey = nullptr);
  // Writes the signer data and the SignedProperties Reference, canonicalises SignedInfo into
  // m_signedInfoText, signs it with the key and writes SignatureValue. 0, or -2 to -17.
  int32_t Sign(const kz4::certstore::KeyHandle& key);

  xercesc::DOMElement* element(Part part) const { return m_elements[part]; }

  // Fields the callers read or set directly.
  std::string m_signedInfoText;  // canonical SignedInfo exactly as signed
  std::string m_signatureId;
  int32_t m_namespaceMode;              // 1 both declarations, 2 XML-DSig only, 0 none
  std::vector<CanonicalMark>* m_marks;  // borrowed; applied to embedded-object texts
  int32_t m_commitment;                 // 0 none, 1..6 the commitment types
  std::string m_errorText;              // last failure of Sign or of a selection
  std::string m_dsPrefix;               // with its colon, or empty
  std::string m_xadesPrefix;            // with its colon, or empty

 private:
  xercesc::DOMElement* Create(const std::string& prefix, const char* localName);
  void SetAttribute(xercesc::DOMElement* element, const std::string& name,
                    const std::string& value);
  void SetText(xercesc::DOMElement* element, const std::string& text);
  void SetId(xercesc::DOMElement* element, const char* stem, std::string* out = nullptr);
  // SignedDataObjectProperties, made and attached as the last child of SignedProperties when
  // there is none yet.
  xercesc::DOMElement* DataObjectProperties();
  void AddCommitment();
  // One embedded object: 1 done, 0 nothing left to take.
  int32_t MakeOneObject(xercesc::DOMNode* root);
  int32_t SignFailure(int32_t code, const char* text);

  std::array<xercesc::DOMElement*, kPartCount> m_elements{};
  xercesc::DOMDocument* m_document;
  xercesc::DOMNode* m_parent;
  std::unique_ptr<KZ4Certificate> m_signerCertificate;
  std::vector<unsigned char> m_signerCertificateDer;
  std::string m_signedPropertiesId;
  IdsInUse m_ids;  // of the same document
};
