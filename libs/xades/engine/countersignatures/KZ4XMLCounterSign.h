// One signature document, parsed, seen as a tree of signatures and their countersignatures: it
// selects a Signature element by Id or position, reads what the countersignature members report
// (certificate, names, signing time, countersignature Ids, texts), adds a countersignature to a
// signature and verifies one. A countersignature is a Signature inside the CounterSignature
// element of another signature's unsigned signature properties, signing that signature's
// SignatureValue element. An engine member makes one object for one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "KZ4XAdESExport.h"
#include "asn1/KZ4XMLObject.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

class KZ4XMLSign;
struct OpenedPfx;

// Results of KZ4XMLCounterSign::GetSignatureValue.
inline constexpr int32_t kCounterValueRead = 0;
inline constexpr int32_t kCounterValueNotFound = -1;
inline constexpr int32_t kCounterValueNoElement = -2;
inline constexpr int32_t kCounterValueNoId = -3;
inline constexpr int32_t kCounterValueEmpty = -4;

// Results of KZ4XMLCounterSign::Sign and SignWithThumbprint besides the builder's own (0 signed,
// negative failures of the certificate selection and signing).
inline constexpr int32_t kCounterSignNoSignature = -1;
inline constexpr int32_t kCounterSignNoValue = -2;
inline constexpr int32_t kCounterSignNoQualifyingProperties = -3;
inline constexpr int32_t kCounterSignNoDigest = -45;
// The signature carries a time stamp over its SignatureValue, which has no Id: giving it one
// would change what the stamp covers.
inline constexpr int32_t kCounterSignStampedValueWithoutId = -46;
// The countersigned document could not be stored again, or the countersignature made does not
// verify in it; the document before the call stays.
inline constexpr int32_t kCounterSignNotStored = -47;
// The signature lies under an archive time stamp, or holds one: a countersignature would break it.
inline constexpr int32_t kCounterSignArchived = -48;

// Results of KZ4XMLCounterSign::Verify: 1 valid, 0 the signature value does not verify, and the
// failing step.
inline constexpr int32_t kCounterValid = 1;
inline constexpr int32_t kCounterValueWrong = 0;
inline constexpr int32_t kCounterNotFound = -1;            // no signature, or its Id is not unique
inline constexpr int32_t kCounterNoSignedProperties = -2;  // none covered, or some not covered
inline constexpr int32_t kCounterReferencesUnread = -3;    // fewer than two, or one unreadable
inline constexpr int32_t kCounterPropertiesDigest = -4;    // SignedProperties digest differs
inline constexpr int32_t kCounterTargetMissing = -5;  // a referenced element missing or repeated
inline constexpr int32_t kCounterNotNested = -6;
inline constexpr int32_t kCounterWrongTarget = -7;  // not the enclosing SignatureValue
inline constexpr int32_t kCounterTargetDigest = -8;
inline constexpr int32_t kCounterNoSignedInfo = -9;
inline constexpr int32_t kCounterNoSignatureValue = -10;
inline constexpr int32_t kCounterEmptySignedInfo = -11;
inline constexpr int32_t kCounterBadCertificate = -12;
inline constexpr int32_t kCounterNoVerifier = -13;
inline constexpr int32_t kCounterNoPublicKey = -14;
inline constexpr int32_t kCounterHashUnavailable = -15;  // also: a SignatureMethod refused
inline constexpr int32_t kCounterHashFailed = -16;
// The KeyInfo certificate is not the one the signed SigningCertificate names.
inline constexpr int32_t kCounterOtherSigner = -17;

class KZ4XADES_API KZ4XMLCounterSign {
 public:
  // Turns text read from the document into the text verifiers read (the document may carry the
  // marks of text-level canonicalisation); none: the text as read.
  using TextUnmark = std::function<std::string(const std::string&)>;

  // Parses the text (null: no document); a text that is not well-formed gives no document, and
  // every operation then answers "not found". unmark serves every text given out for digesting.
  explicit KZ4XMLCounterSign(const char* documentText, TextUnmark unmark = {});
  ~KZ4XMLCounterSign();
  KZ4XMLCounterSign(const KZ4XMLCounterSign&) = delete;
  KZ4XMLCounterSign& operator=(const KZ4XMLCounterSign&) = delete;

  // Selects the Signature carrying the Id (an Id carried by more than one element selects
  // nothing), or with an empty Id the signature at position as the signature reader numbers
  // them. selection 0 is the main selection, any other the child selection. 1 found, 0 not.
  int32_t SelectSignature(const std::string& id, int32_t position, int32_t selection);

  // The signer's certificate as base64 text; empty when there is none.
  std::string GetCertificate(const std::string& id);
  // The SignatureValue element's canonical text with its in-scope declarations and its Id (an Id
  // is added to an element without one). kCounterValue* codes.
  int32_t GetSignatureValue(const std::string& id, std::string& textOut, std::string& valueIdOut);
  // The canonical text of the SignedProperties the signature covers, as their reference digests
  // it, and their Id; empty when the signature or such properties (naming the signer by issuer
  // and serial number) are not found.
  std::string GetSignedPropertiesText(const std::string& id, std::string& signedPropertiesIdOut);
  // The number of countersignatures of the signature; -1 when it is not found.
  int32_t GetChildCount(const std::string& id, int32_t position);
  // The Id of the Signature of the k-th countersignature; empty when there is none.
  std::string GetChildId(const std::string& id, int32_t k, int32_t position);
  // The SigningTime of the signed properties the signature covers, "YYYY-MM-DD hh:mm:ss"; empty
  // unless it is written as "YYYY-MM-DDThh:mm:ssZ".
  std::string GetSigningTime(const std::string& id);
  std::string GetIssuerName(const std::string& id);
  std::string GetSubjectName(const std::string& id);
  // The Signature element as text; empty when not found.
  std::string GetSignatureText(const std::string& id, int32_t position);
  // The whole document with the changes made so far.
  std::string GetDocumentText();

  // Countersigns the selected signature; commitment 0 none, 1 to 6 a commitment type. With PFX
  // bytes, the PFX's certificate that has the key (the one with the thumbprint, when given); with
  // none, as SignWithThumbprint. The password is wiped before this returns. 0, or kCounterSign*
  // and the builder's negative codes.
  int32_t Sign(const std::string& id, int32_t position, const unsigned char* pfx, size_t pfxLength,
               std::string password, const std::string& thumbprint, int32_t commitment);
  // As above, with a PFX opened before (its password is gone by then).
  int32_t Sign(const std::string& id, int32_t position, OpenedPfx& pfx,
               const std::string& thumbprint, int32_t commitment);
  // As Sign without PFX: the store's certificate with the SHA-1 thumbprint, or with an empty one
  // the certificate chosen in the chooser window.
  int32_t SignWithThumbprint(const std::string& id, int32_t position, const std::string& thumbprint,
                             int32_t commitment);
  // The Id of the Signature the last signing made; empty when it failed or before one.
  const std::string& GetCountersignatureId() const { return m_countersignatureId; }

  // Verifies the countersignature with the Id (kCounter* codes).
  int32_t Verify(const std::string& id);

 private:
  struct Selection {
    std::string id;
    std::unique_ptr<KZ4XMLObject> view;  // set to the Signature element; owns nothing
    xercesc::DOMNode* signature = nullptr;
    std::string dsPrefix;     // with its colon, or empty
    std::string xadesPrefix;  // with its colon, or empty
  };

  // The signing path shared by Sign and SignWithThumbprint; selectAndSign picks the certificate
  // and signs with the builder, answering the builder's result.
  int32_t Countersign(const std::string& id, int32_t position, int32_t commitment,
                      const std::function<int32_t(KZ4XMLSign&)>& selectAndSign);
  // The text after m_unmark.
  std::string Unmarked(const std::string& text) const;
  // The signed properties the selected signature covers; null when there are none.
  static xercesc::DOMNode* CoveredProperties(const Selection& selection);
  // Selects (or reuses) the main selection; null when nothing is found.
  Selection* Main(const std::string& id, int32_t position);
  // The path of the countersignatures below the selection's signature.
  static std::string CounterSignaturePath(const Selection& selection);
  // Whether the signature's unsigned signature properties hold a time stamp.
  static bool CarriesTimeStamp(const Selection& selection);
  // The DER of the selected signature's signer certificate; empty when there is none.
  std::vector<unsigned char> CertificateDer(const std::string& id);

  std::string m_documentText;
  TextUnmark m_unmark;
  KZ4XMLObject m_document;  // parsed without namespace processing, as the builder writes into it
  bool m_hasDocument = false;
  Selection m_main;
  Selection m_child;
  std::string m_countersignatureId;
};
