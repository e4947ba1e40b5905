// The XAdES signing and verification context: one object per signature or check. This header
// holds the object's shared frame: its data, errors, log, result slots and the hash choice.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>  // signature document

#include "common/CanonicalMark.h"
#include "KZ4Error.h"
#include "KZ4LogFile.h"
#include "PathRefusal.h"
#include "common/KZ4XAdESCodes.h"
#include "common/RoutePurpose.h"
#include "KZ4XAdESExport.h"
#include "KZ4XML.h"
#include "RevocationMoment.h"
#include "common/StreamedDocument.h"
#include "common/StreamedIds.h"

// Hash type codes of KZ4XAdES::SetHashType and the two process-wide hash selectors.
inline constexpr uint32_t KZ4XADES_HASH_SHA1 = 0;
inline constexpr uint32_t KZ4XADES_HASH_SHA256 = 1;
inline constexpr uint32_t KZ4XADES_HASH_SHA512 = 3;

// Mask bits of KZ4XAdES::SetHashType: which selector takes the type.
inline constexpr uint32_t KZ4XADES_HASH_REFERENCES = 0x00000001;  // reference and object digests
inline constexpr uint32_t KZ4XADES_HASH_SIGNATURE = 0x00010000;   // the signature algorithm

// What the object keeps of the time-stamp token last loaded: the authority's certificate (the
// token's certificate that matches its signer) and its time text.
struct KZ4XAdESTimeStampPlace {
  std::vector<unsigned char> certificate;
  std::string time;
};

// Forward declarations of the types the members below take or return.
XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END
namespace kz4::xades {
struct RouteDecision;  // the streaming route's door's decision on a text
}  // namespace kz4::xades
namespace kz4::xades::status {
struct AnsweredRevocation;  // a level a responder answered "revoked" for
}
namespace kz4::certstore {
class CertContext;  // the platform's certificate context
}  // namespace kz4::certstore
class KZ4XMLObject;
class KZ4XMLSign;
class KZ4XMLSignature;
struct XmlDsigDigest;
struct OpenedPfx;
class KeptSigningKey;
namespace kz4::xades::signing {
enum class SignFailureKind;
struct SignFailure;
struct SignRequest;
struct EarlierSignatures;
struct SignedOutcome;
}  // namespace kz4::xades::signing
namespace kz4::xades::verification {
enum class VerifyFailureKind;
struct VerifyFailure;
}  // namespace kz4::xades::verification
namespace kz4::xades::timestamp {
class StampedDocumentParse;
enum class ArchiveStampStanding;
}  // namespace kz4::xades::timestamp

// One namespace declaration in scope of a node: the URI (or attribute value) and the name
// ("xmlns", "xmlns:<prefix>", "xml" or "xml:<local name>").
struct NamespaceDeclaration {
  std::string value;
  std::string name;
};

// The declarations in scope of node (none for null), the nearest binding of each name winning;
// sorted by name in byte order when sorted is 1, else in the order found walking up.
KZ4XADES_API std::vector<NamespaceDeclaration> CollectNamespaceDeclarations(
    const xercesc::DOMNode* node, int sorted);
// elementText begins with node's start tag: its own declarations are replaced by those in scope of
// node, sorted, right after the element name; the result is expanded and canonicalised.
KZ4XADES_API std::string AddNamespaceDeclarations(const xercesc::DOMNode* node,
                                                  std::string elementText);

// The members are grouped by purpose, in the order a caller meets them: the object's frame, what
// the next signature is made of, signing, verification, the signature document, then the readers
// and getters. Each group of the public interface has its inner helpers in the same group below.
class KZ4XADES_API KZ4XAdES : public KZ4XML {
 public:
  // --- Object frame: life, version, the error record, the log and clear ---
  // Also resets both process-wide hash selectors to SHA-1, for every object of the process.
  KZ4XAdES();
  ~KZ4XAdES();
  // The object owns heap blocks and handed-out result blocks; no copy may share them.
  KZ4XAdES(const KZ4XAdES&) = delete;
  KZ4XAdES& operator=(const KZ4XAdES&) = delete;

  static uint32_t GetVersion();

  uint32_t GetLastError();
  // Logs "GetLastErrorDescription", then answers as KZ4Error::GetLastErrorDescription.
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer);
  // Records a caller's own refusal with no description, so that GetLastError reports it (the
  // scriptable controls' invalid-argument and not-implemented codes).
  void RecordCallerError(uint32_t code);
  // Opens (truncating) the named log file, or closes the log for a null or empty name, and turns
  // logging on. Always true, even when the file cannot be opened.
  bool LogAllOperation(const char* fileName);
  // Forgets the certificate choice, the signature document, the PFX and every object to sign;
  // everything else stays. Always true.
  bool clear();

  // --- Hash choice: the two process-wide selectors ---
  // Sets the reference digest selector (mask bit 0) and/or the signature hash selector (mask bit
  // 16) to the type (KZ4XADES_HASH_*). False with 0xA0000002 and nothing changed for a mask of 0
  // or an unknown type; other mask bits are ignored.
  bool SetHashType(uint32_t mask, uint32_t type);
  // The current process-wide selectors (KZ4XADES_HASH_*).
  static int32_t GetReferenceDigestType();
  static int32_t GetSignatureHashType();

  // --- Signing settings: policy, commitment type, certificate choice and signer data ---
  // Keeps a copy of the text (null: none); always true.
  bool SetSigningCertificateURI(const char* uri);
  // Not provided: logs "SetSignatureProductionPlace" and answers false, the record unchanged.
  bool SetSignatureProductionPlace(const char* city, const char* province, const char* postalCode,
                                   const char* country);
  // Stores the policy of an explicit-policy EPES signature: "oid:/" + identifier, the SHA-1
  // digest of the document at the "file:///" or "http://" address (base64), the address and the
  // qualifier text. 0; -1 identifier or address empty; -2 no digest. Sets no error record.
  int32_t SetXadesEPESValue(const char* identifier, const char* address, const char* qualifier);
  // 0 none, 1 proof of origin ... 6 proof of creation. 0, or -1 with 0xA0000002 for other values.
  int32_t SetCommitmentType(int32_t type);
  // The signing certificate by SHA-1 thumbprint (hex text, unchecked); forgets a PFX choice.
  bool SetCertificateSHA1_2(const char* thumbprint);
  bool SetCertificateSHA1(const char16_t* thumbprint);
  // The signing certificate from a PFX: mode 3 the bytes, 4 base64 text, 5 an address (modes 4
  // and 5 read the bytes as text). thumbprint picks the certificate; empty: the first with a key.
  // Forgets a thumbprint choice. 0; -1 not read; -3 bad mode or no bytes; -4 wrong password.
  int32_t SetCertStorePFX(int32_t mode, const unsigned char* bytes, uint32_t length,
                          const char* password, const char* thumbprint);
  int32_t SetCertStorePFX(int32_t mode, const char* text, const char* password,
                          const char* thumbprint);

  // --- Objects to sign ---
  // Each setter adds one object to sign and answers true, or answers false and adds nothing.
  // Referenced objects keep only a digest made with the reference digest type; a second one of
  // the same name replaces the first and goes to the end. Called with nothing to add (no name and
  // no source; for SetFileContent no name and length 0), a setter forgets every object to sign.
  //
  // An XML document: with a name it is referenced (mode 0: read from the source address, or from
  // the name when the source is empty; 1: the source text; 2: its base64 text); without a name it
  // is embedded as canonical text without its XML declaration.
  bool SetXMLToSign(int32_t mode, const char* name, const char* source);
  // Mode 20 embeds the source text (base64) as it stands, 21 the base64 text of the file at the
  // source address; 5 references the file at the address (or the name), 4 the base64 source. The
  // name is the description of an embedded object.
  bool SetFileToSign(int32_t mode, const char* name, const char* source);
  // Mode 20 embeds the content as base64 text, 17 the base64 text of the content bytes, 16 (and 17
  // or 20 without a length) the base64 text of the file whose address the content holds; 0
  // references the file at the content address (or the name), 1 the bytes, 4 the decoded bytes.
  bool SetFileContent(int32_t mode, const char* name, const unsigned char* content,
                      uint32_t length);
  // Embeds an XML document (mode as SetXMLToSign) with a description; second must be 0. Leaves
  // the error record as it was on success.
  bool SetObjectToSign(int32_t mode, int32_t second, const char* source, const char* description);

  // --- Signing ---
  // Makes one signature of the objects set on the object and stores the signed document.
  // placement (low four bits): 0 enveloping, 1 enveloped into the loaded document, 4 wrapped in
  // "ZOLMSignedFile" (other values as 4 without the count check). options: 2 no prefixes, 4 add
  // to the loaded signature document, 8 no prefixes and no namespace declarations, 16 only the
  // XML-DSig declaration. form: 0 BES, 1 plain XML-DSig, 2 EPES with the stored policy, 4 EPES
  // with an implied policy. The certificate choice serves this call only. The new signature is
  // verified before it is stored; a signature that does not verify is never stored.
  bool SignEx(int32_t placement, const char* dsPrefix, const char* xadesPrefix, uint32_t options,
              uint32_t form, int32_t unused);
  // SignEx with the default prefixes, option bits 1 and form BES.
  bool Sign(int32_t placement, int32_t unused);
  // Stores the policy (SetXadesEPESValue), then signs with an implied (policyForm 0) or explicit
  // (1) policy. 0, or -2 for any failure, with its code and description recorded.
  int32_t SignXadesEPES(int32_t placement, const char* dsPrefix, const char* xadesPrefix,
                        uint32_t options, uint32_t policyForm, const char* policyId,
                        const char* policyAddress, const char* qualifier);
  // A developer's self-test that nothing uses; answers 0.
  int32_t Test();

  // --- Verification ---
  // Checks signature index of the signature document: its value, every reference and, through
  // the signed properties, its policy (GetEpesVerify). outcome, when given, is true only when
  // this answers true.
  bool VerifySignature(int32_t index, bool* outcome);
  // The policy outcome of the last verification: 0 none; 1 implied; 2 explicit and confirmed;
  // 3 to 7 explicit and NOT confirmed (no hash, hash not 20 bytes, no SPURI, policy document not
  // read, digests differ). A signature can verify while its policy is not confirmed: callers
  // must read this.
  int32_t GetEpesVerify();

  // --- Signature document: loading and output ---
  // Loads a signature document (mode 1: the text itself; 2 or 4: base64 text of it) and stores
  // it re-serialised. SetSignatureFile also notes whether it began with an XML declaration;
  // SetSignatureFile2 keeps that choice. False with the document empty on failure.
  bool SetSignatureFile(int32_t mode, const char* source);
  bool SetSignatureFile2(int32_t mode, const char* source);
  // Hands out the document (mode 1) or its base64 text (mode 2). *size is the length without
  // terminator; the text and a terminator are copied only when *size is at least that length.
  bool GetSigned(char* buffer, uint32_t* size, int32_t mode);
  // The document as UTF-16 (mode 1 only); *size counts the document's UTF-8 bytes.
  bool GetSigned2(char16_t* buffer, uint32_t* size, int32_t mode);
  // The number of signatures at the top of the signature document (a bare signature is one);
  // countersignatures inside them are not counted.
  bool GetNumberOfSignatures(int32_t* count);

  // --- Reference readers: the URI and content of a signature's references ---
  // The URI of Reference r of signature n (both from 0), in the narrow result slot; status: 0 an
  // ordinary reference, 1 the SignedProperties reference, 2 an empty URI (empty text returned),
  // -1 not readable (not written when there is no signature document). Failures return "".
  const char* GetReferenceURI(int32_t n, int32_t r, int32_t& status);
  // The canonical content that uri ("" or "#" and an Id) points to in signature n, in the narrow
  // result slot; "" on failure. The error record is left as it was on success.
  const char* ReadReference(int32_t n, const char* uri);
  // GetReferenceURI and ReadReference as UTF-16 in the wide result slot, which frees the narrow
  // block; u"" on failure, both slots then as they were.
  const char16_t* GetWReferenceURI(int32_t n, int32_t r, int32_t& status);
  const char16_t* ReadWReference(int32_t n, const char* uri);
  // The base64 text (CR LF after every 76 characters) of the content ReadReference gives, as
  // UTF-16 in the wide result slot; u"" on failure.
  const char16_t* ReadReferenceBase64(int32_t n, const char* uri);

  // --- Inspection getters: what a signature is and what it carries ---
  // Text getters copy into a caller's buffer only when it is given and its size (characters
  // without the terminator) is at least the text's length; the buffer must hold size + 1 bytes.
  // Byte getters copy without terminator. Negative results copy nothing.
  // The getters without a signature number read signature 0 as VerifySignature(0) selects it,
  // its signer's certificate by the reader's one rule, and only the qualifying properties whose
  // signed properties a reference of it covers.
  //
  // The form of signature 0 of a text (mode 1: source is the text; 0: a "file:///"
  // or "http://" address): 0 plain XML-DSig, 1 XAdES, 2 with a signature time stamp, plus 0x10
  // with validation values, plus 0x100 with an archive time stamp. -1 not parsed or no signature,
  // -2 not read, -3 bad mode, -4 no signer certificate (error record untouched). index: unused.
  int32_t GetXadesType(int32_t mode, const char* source, int32_t index);
  // The certificate of signature n of the signature document as base64 text (76-character lines
  // joined by CR LF); *length becomes the text's length.
  bool GetCertificateNumber(int32_t n, char* buffer, uint32_t* length);
  // The DER of the signer's certificate of signature 0: its length (0 none, -1 KeyInfo names no
  // single signer), copied when 0 < length <= size.
  int32_t GetCertificate(unsigned char* buffer, int32_t size);
  // The URI of Reference index of signature 0; reserved: unused.
  int32_t GetSignFile(char* buffer, int32_t size, int32_t* reserved, int32_t index);
  // The number of References of signature 0's SignedInfo, -1 when there is no signature: where
  // GetSignFile answers 0, an index below it is a reference with an empty URI (the document the
  // signature lies in), one at or past it no reference at all.
  int32_t GetSignFileCount();
  // The SigningTime text of signature 0's covered signed properties, as written.
  int32_t GetSignTime(char* buffer, int32_t size);
  // The first CRL distribution point, or the OCSP responder of the authority information access,
  // of the certificate GetCertificate gives: its length, 0 none, -1 no certificate.
  int32_t GetCrlAddress(char* buffer, int32_t size);
  int32_t GetOcspAddress(char* buffer, int32_t size);
  // The XML text of signature 0 of document: its length, 0 when the text
  // does not parse, -1 when it holds no signature. Copied when 0 < length <= size.
  int32_t GetSignXml(const char* document, char* buffer, int32_t size);
  // The commitment type identifier of the signature document in the narrow result slot, or null
  // (the slot then unchanged).
  const char* GetCommitmentValue();
  // 1 proof of origin ... 6 proof of creation, 0 none, -1 an unknown identifier; a null value
  // reads the signature document's (GetCommitmentValue).
  int32_t GetCommitmentType(const char* value);
  // The address (SPURI) of the explicit policy the covered signed properties name, from which
  // VerifySignature reads the policy document, in the narrow result slot; null when there is none.
  const char* GetPolicyAddress();
  // The certificates whose responder answered "unknown" while the last gathering of validation
  // values (AddXadesXL, or a signature made with them) asked it: no answer of theirs was embedded,
  // and the caller can say so rather than that the responder did not answer.
  const std::vector<std::vector<unsigned char>>& CertificatesAnsweredUnknown() const {
    return m_answeredUnknown;
  }
  // The issuer name ("CN=...,O=...,C=..", last attribute first) in a new global-heap block that
  // the caller frees with GlobalFree; null for a null certificate or no memory.
  char* getIssuerNameRDN(const kz4::certstore::CertContext* certificate);
  // The same name as text. Needs no engine object, so reading a name leaves the process-wide
  // hash choice as it is.
  static std::string ReadIssuerNameRDN(const kz4::certstore::CertContext& certificate);
  // The serial number's content octets as encoded; length becomes their number. 0, or -1 for a
  // null certificate.
  int32_t getSerialNumber(const kz4::certstore::CertContext* certificate, unsigned char* buffer,
                          int32_t& length);

  // --- Namespace prefixes of a signature document ---
  // Copies the XAdES prefix and the ds prefix of the document (null or empty: the signature
  // document) into the buffers that are given and large enough; the sizes count characters
  // without the terminator and always come back as the prefix lengths. -1 on failure, else bit 1
  // (ds prefix copied) and bit 2 (XAdES prefix copied).
  int32_t GetPrefixEx(char* xadesPrefix, uint32_t* xadesSize, char* dsPrefix, uint32_t* dsSize,
                      const char* documentText);

  // --- Countersignatures: reading, adding and verifying them ---
  // A signature is named by the Id of its Signature element, or with an empty Id by its position
  // (n) as VerifySignature numbers them. Text results are kept in the narrow result slot; null on
  // failure with the slot unchanged. Every member first needs a signature document (else
  // 0xA0000006, null or -1).
  //
  // The number of countersignatures of the signature; -1 when it is not found.
  int32_t GetCountersignedChildren(const char* id, int32_t n);
  // The Id of the Signature of the signature's countersignature k (0 for the first).
  const char* GetCountersignedIdChild(const char* id, int32_t k, int32_t n);
  // The signer's certificate (base64 text), its SignatureValue element with its declarations,
  // its signer's subject and issuer names, and its signing time ("YYYY-MM-DD hh:mm:ss", UTC).
  const char* GetCountersignedCert(const char* id);
  const char* GetCountersignedSign(const char* id);
  const char* GetCountersignedName(const char* id);
  const char* GetCountersignedIssuerName(const char* id);
  const char* GetCountersignedDate(const char* id);
  // The Signature element as a document of its own.
  const char* GetCountersignedFile(const char* id, int32_t n);
  // Countersigns the signature with the certificate of the thumbprint (empty: the PFX set with
  // SetCertStorePFX, consumed by this call, else the chooser); commitment 0 none, 1 to 6. The
  // countersignature is verified in the stored document before it is kept; on failure the
  // document stays as it was. 0, or a negative code with 0xA0000001.
  int32_t SignCountersigned(const char* id, int32_t n, const char* thumbprint, int32_t commitment);
  // Verifies the countersignature with the Id: 1 valid, 0 its value does not verify, -1 to -17
  // the failing step (KZ4XMLCounterSign.h). Its certificate's status is VerifyCounterCert's task.
  int32_t VerifyCountersigned(const char* id);
  // Judges a countersigner's certificate at the date text as the protected VerifyCertificate
  // does (the CRL and OCSP switches; number goes in as its flags; status receives the levels
  // checked): the certificate given as base64 text, else the one of the countersignature with the
  // Id. -1 with the record untouched when there is no certificate (0xA0000006 when it had to be
  // read and there is no signature document); else 1 valid, -1 not valid, 0 a bad date text.
  int32_t VerifyCounterCert(const char* id, const char* date, bool crl, bool ocsp, int32_t number,
                            const char* certificate, int32_t* status);

  // --- Protected signature values: the outside library's verdict and replacement ---
  // The outside library is loaded only from the program's own folder, by absolute path. Both
  // work on the SignatureValue of the document's first signature; the short forms on the stored
  // signature document (-1 when there is none), the long forms on a source read by ReadData.
  //
  // The library's answer whether the value is protected (non-zero) or not (0); -1 the document
  // cannot be read or holds no signature, -2 no library, -3 no entry.
  int32_t IsSignatureCSPCode();
  int32_t IsSignatureCSPCode(int32_t mode, const char* source);
  // Has the library replace a protected value and stores the changed document, but only when
  // the signature verifies with the new value. 0 replaced (or the library gave nothing), the
  // library's failure unchanged, -1 not readable, not protected or not verifying (the document
  // then stays as it was), -2 no library, -3 or -4 an entry missing. The texts go to the
  // library as they are.
  int32_t DocodeOCSP(char* first, char* second);
  int32_t DocodeOCSP(char* first, char* second, int32_t mode, const char* source);
  // --- Time stamps: signature time stamps (XAdES-T) ---
  // Adds a signature time stamp from the server at address to the signature chosen by Id (when
  // the Id is not empty) or by index, and reloads the grown document. The token is stored only
  // after its imprint, nonce and signature verified; a second stamp is a further
  // SignatureTimeStamp after the existing unsigned properties. 0x20000001 no such signature or
  // no signed properties; 0x20000002 malformed unsigned properties; 0x20000003 no request,
  // 0x20000004 answer unreadable or not over the request, 0x20000005 not granted; 0x20000006 the
  // grown document not stored. A token not dated when it was asked for, or whose authority
  // VerifyXadesTCertificate would refuse (RefusedTimeStampAuthority), is not written: the record
  // keeps that judgement's code, with the reason as its text. On failure the document is
  // unchanged. login may be null or empty (no Authorization header); neither it nor the password
  // is logged.
  bool XadesTSign(int32_t index, const char* id, const char* address, const char* login,
                  const char* password);
  // Whether a time stamp, validation values or a countersignature added now to the signature
  // chosen as XadesTSign chooses it (by Id when the Id is not empty, else by index) would break
  // an archive time stamp of either form, whether or not the engine can judge it: the judgement
  // by which those members refuse (KZ4ER_XADES_ARCHIVE_COVERED). False when there is no such
  // signature.
  bool ArchiveForbidsChange(int32_t index, const char* id);
  // Time-stamps signature 0 (as VerifySignature(0) selects it, with its covered qualifying
  // properties) of: a new signature (mode 0x10 enveloping, 0x11
  // enveloped), the stored document (0x20), the text given as document (0x40), or the Xerces
  // DOMDocument given as document (0x80, which also receives the stamp). Refuses a signature that
  // already has unsigned signature properties. 0xA0000002 bad arguments, 0xA0030002 any later
  // failure (the failures of signing or loading keep their own codes).
  bool SignXadesT(int32_t mode, void* document, const char* address, const char* login,
                  const char* password);
  // --- Time stamps: archive time stamps (XAdES-A) ---
  // Loads the document (mode 0 a "file:///" or "http://" address, 1 the text, 2 its base64) and
  // appends an ArchiveTimeStamp (Id-ATS-k holding Id-EATS-k, k the smallest number neither Id
  // takes) as the last unsigned signature property of signature 0 (as VerifySignature(0)
  // selects it, into its covered qualifying properties). The token from
  // the "http://" or "https://" server is over the SHA-1 of what an XAdES 1.3.2 archive time
  // stamp covers, and is stored only after its imprint, nonce and signature verified.
  // 0xA0000002 not loaded or a bad address ("ftp://": 0xA0000004), 0xA0000006 not parsed or no
  // token or not written (a token whose authority RefusedTimeStampAuthority refuses among them,
  // with the reason as the record's text), 0xA0030002 no signature with qualifying properties,
  // KZ4ER_XADES_NO_VALIDATION_DATA no CertificateValues or RevocationValues. On failure the
  // document stays as it was loaded.
  bool SignXadesA(int16_t mode, const char* source, const char* address, const char* login,
                  const char* password);
  // Adds the same archive time stamp to the signature of the loaded document chosen by Id (when
  // the Id is not empty) or by index, into its covered qualifying properties, and reloads the
  // grown document. The codes as SignXadesA's; KZ4ER_XADES_NOT_FOUND when no such signature has
  // covered qualifying properties. On failure the document is unchanged.
  bool XadesASign(int32_t index, const char* id, const char* address, const char* login,
                  const char* password);

  // --- Time stamps: checking and reading stored time stamps ---
  // Time-stamp index: negative the signature time stamps, 0, 1, 2 ... the tokens of the
  // ArchiveTimeStamp elements in document order; all of signature 0 as VerifySignature(0)
  // selects it, read from its covered qualifying properties only. load not 0
  // reads the token from the signature document first, 0 uses the one read before.
  //
  // Checks the token(s) at the index (negative: every SignatureTimeStamp): 0 valid; -1 no
  // document or signature (record set); -2 no token; -3 its CMS signature does not verify with
  // its own signer's certificate, or it is not readable as stored; -4 no TSTInfo; -5 the imprint
  // (SHA-1, SHA-256 or SHA-512) is over none of the SignatureValue's texts. An archive time stamp
  // (index 0 or more) must be over what it covers (ArchiveTimeStampInput: the unsigned properties
  // before it and the Objects no Reference covers); one over the SignatureValue's texts alone
  // answers -6 with KZ4ER_XADES_ARCHIVE_VALUE_ONLY and a text saying that the validation data is
  // not protected. The record holds 0xA0000001 after 0 and -2 to -5.
  int32_t VerifyXadesT(int32_t index);
  // The authority's certificate of the token: DER, or base64 (76-character lines) when base64 is
  // true; copied when buffer is given, size is at least 1 and at least the length (base64: the
  // encoder's bound, which is answered when the buffer is smaller). -1 on failure.
  int32_t ReadXadesTCertificate(unsigned char* buffer, int32_t size, int32_t load, int32_t index,
                                bool base64);
  // The token's time (genTime characters); the first CRL distribution point and the OCSP
  // responder of the authority's certificate (0 when none). Texts are copied with their
  // terminator when buffer is given and size (characters) is at least 1 and the length.
  int32_t GetDateTimeStamp(char* buffer, int32_t size, int32_t load, int32_t index);
  int32_t GetXadesTCrlAddress(char* buffer, int32_t size, int32_t load, int32_t index);
  int32_t GetXadesTOcspAddress(char* buffer, int32_t size, int32_t load, int32_t index);
  // Judges the certificate that verified the signature of each token at the index (negative:
  // of every signature time stamp) at the date text as VerifyCertificate does; each must carry
  // one critical extended key usage naming time stamping only, else -1 with
  // KZ4ER_CERTIFICATE_NOT_VALID "Certificate not valid for time stamping". The CRL and OCSP
  // switches as there; chain true examines the issuers up to the root, false only the
  // certificate against its issuer. 1 every one valid (*valid set true, the record the last
  // check's success code); 0 a bad date text (0xA0000002); -1 a token without a verified
  // certificate (0xA0000007) or one not valid (its check's code and text). unused is not read.
  int32_t VerifyXadesTCertificate(int32_t unused, const char* date, bool* valid, bool crl,
                                  bool ocsp, bool chain, int32_t index);
  // The same with the certificates a responder the caller asked answered "good" for (as
  // VerifyAnsweredCertificate takes them), and the revocation a responder the caller asked
  // told of the authority itself. Every revocation of an authority is judged against the
  // token's genTime as kz4::core::RevocationStands does with a token time: one after it, not
  // for a compromised key, leaves the token's authority valid.
  int32_t VerifyXadesTCertificate(const char* date, bool* valid, bool chain, int32_t index,
                                  const std::vector<std::vector<unsigned char>>& answered,
                                  const std::optional<kz4::core::Revocation>& revoked = {});

  // --- OCSP exchange and OCSP data readers: no signature document needed ---
  // Asks the responder at address about the certificate issued by issuer; the answer (as
  // received, believed or not) is copied when buffer is given and size holds it. status: -2 the
  // certificates give no request, -1 no answer that passes the OCSP checks (signer, CertID,
  // nonce, validity window), 0 good, 1 revoked, 2 unknown. The answer's length (0 none), or -1
  // with status -1 for a missing argument. The error record is not touched.
  // revocation (may be null) gets, for status 1, the revocation's time and reason the checked
  // answer's entry gives.
  int32_t GetOcsp(const char* address, const unsigned char* certificate,
                  uint32_t certificateLength, const unsigned char* issuer, uint32_t issuerLength,
                  unsigned char* buffer, uint32_t size, int32_t& status,
                  kz4::core::Revocation* revocation = nullptr);
  // The CertID a request for the certificate carries (issuerNameHash, issuerKeyHash: SHA-1;
  // serialNumber with its leading zero octet), and the CertID of a response's first
  // SingleResponse, as upper-case hex. Each text is copied with its terminator when its buffer
  // is given and its size (characters) holds it; every size then becomes its text's length.
  // The number of texts copied, or -1 (sizes untouched) when the texts cannot be formed.
  int32_t GetDataFromOcspRequest(const unsigned char* certificate, int32_t certificateLength,
                                 const unsigned char* issuer, int32_t issuerLength,
                                 char* issuerNameHash, int32_t& issuerNameHashSize,
                                 char* issuerKeyHash, int32_t& issuerKeyHashSize,
                                 char* serialNumber, int32_t& serialNumberSize);
  int32_t GetDataFromOcspResponse(const unsigned char* response, int32_t length,
                                  char* issuerNameHash, int32_t& issuerNameHashSize,
                                  char* issuerKeyHash, int32_t& issuerKeyHashSize,
                                  char* serialNumber, int32_t& serialNumberSize);

  // --- Certificate status: validity, CRLs, OCSP confirmations and the issuer's standing ---
  // Judges the signer's certificate of signature n at the date text (null or empty: now;
  // "yyyy-mm-dd" or "yyyy-mm-dd HH:mm:ss", UTC). crl bit 0 installs the CRLs the chain names;
  // ocsp non-zero asks the responder each certificate names (a registered one always). flags:
  // 0x1 issuer level only, 0x10 no CRL needed, 0x100 no validity periods, 0x1000 no effect; 0x2
  // checks against the list of trusted lists, 0x4 the national list. status (may be null): the
  // number of levels checked. The record: 0x20000000 valid, 0xA0000010 valid and qualified,
  // else why not (0xA000000F no valid CRL, 0xA000000E no issuer, ...).
  bool VerifyCertificate(int32_t n, const char* date, int32_t crl, int32_t ocsp, int32_t flags,
                         int32_t* status);
  // The same without CRL, OCSP or flags; the result also goes to *valid (null: 0xA0000002).
  bool VerifyCertificate(int32_t n, const char* date, bool* valid);
  // The six-argument check with the CRL switch off, for a caller that asked the signer's
  // responder itself: `answered` holds the certificates whose responder said "good" at the date.
  // Such an answer stands for a CRL of that level only; the path, its trust, its dates and every
  // CRL at hand still decide, and a revocation a CRL tells stays. ocspAbove asks the responder
  // each certificate above the signer names.
  // `revoked` is the revocation a responder the caller asked told of the signer itself: it
  // makes the certificate not valid only where it stands at the date
  // (kz4::core::RevocationStands); one that came later leaves the level answered for that date.
  bool VerifyAnsweredCertificate(int32_t n, const char* date, bool ocspAbove, int32_t flags,
                                 const std::vector<std::vector<unsigned char>>& answered,
                                 int32_t* status,
                                 const std::optional<kz4::core::Revocation>& revoked = {});
  // After a certificate check: the judged certificate's revocation (from a CRL at hand or a
  // responder's answer) that came after the time judged and so left it valid then; else nothing.
  const std::optional<kz4::core::Revocation>& LaterRevocation() const { return m_laterRevocation; }
  // After a certificate check refused with 0xA0000009 because an issuer on the path may not
  // issue certificates: that issuer's subject (X.500 string); else empty.
  const std::string& RefusedIssuer() const { return m_refusedIssuer; }
  // After a certificate check refused with 0xA000000F: the certificate of the path (DER) whose
  // issuer's CRL was missing, the judged one or a level above it; else empty.
  const std::vector<unsigned char>& CertificateWithoutCrl() const { return m_certificateWithoutCrl; }
  // After a certificate check refused with 0xA0000009 because X.509 refused the path: the
  // certificate objected to and OpenSSL's reason; else empty.
  const kz4::core::PathRefusal& RefusedPath() const { return m_refusal; }
  // The certificates signature n of the signature document carries (KeyInfo, CertificateValues):
  // the intermediates the certificate check offers its path.
  std::vector<std::vector<unsigned char>> CarriedCertificatesNumber(int32_t n);
  // KZ4Certificate::InstallCRL on a fresh certificate object, its code and text copied.
  bool InstallCRL(uint32_t mode, const char* source);
  // Registers the OCSP responder for a certificate (mode 4: its base64 or PEM text; 5: the
  // address of its file), replacing an earlier pair; 0x10 first forgets every pair.
  bool SetOCSPAddress(int32_t mode, const char* certificate, const char* address);

  // --- Trusted lists and qualified-certificate statements ---
  // Loads a trusted list: mode 0 from a "file:///", "http://" or "https://" address (the list
  // of trusted lists when it is the built-in address, else a national list), mode 1 the text
  // itself as the national list; a null or empty source forgets both. 0; -1 not read; -2 mode.
  // A list is believed only where a check verifies its signature with the configured signers.
  int32_t SetTsl(const char* source, int32_t mode);
  // kind 1: the national list (else the list of trusted lists); any other kind: the issuer
  // certificate text the last successful CheckTsl found. The length; the text and a terminator
  // are copied when buffer is given and size (characters) holds the text.
  int32_t GetTsl(char* buffer, int32_t size, int32_t kind);
  // Checks the issuer of a certificate against the lists: the certificate of signature
  // signatureIndex of document (loaded as SetSignatureFile loads it; a non-empty
  // countersignatureId picks the signature with that Id), or, for a negative index, document as
  // the certificate's base64 text. With reload the list at source (empty: the list of trusted
  // lists' address) is read first, else the lists held are used. checkMode 0 finds the issuer
  // through the list of trusted lists, any other judges the certificate now with the national
  // list. 0 (issuer gets the listed issuer's text and a zero byte, GetTsl kind 0 hands it out);
  // -1 no document, -2 not loaded, -3 no certificate, -4 empty text, -5 list not read, -6 no
  // list held, -7 issuer not listed, -8 not valid with the national list.
  int32_t CheckTsl(const char* source, const char* document, int32_t documentMode,
                   int32_t signatureIndex, const char* countersignatureId, unsigned long checkMode,
                   std::vector<unsigned char>& issuer, bool reload);
  int32_t CheckTsl(const char* source, int32_t reload, const char* document,
                   int32_t documentMode, int32_t signatureIndex, const char* countersignatureId,
                   unsigned long checkMode);
  // The extensions of signature n's signer certificate the statement reader describes, as base64
  // of rows of zero-terminated texts each closed by one more zero byte, in the narrow result
  // slot; null on failure (kind outside 0 to 3, n < 0, no certificate, nothing described).
  const char* KZ4QCStatement(int32_t n, const char* reserved, int32_t kind);
  // Reads signature n's signer certificate (0xA0000007 when there is none); always 0.
  int32_t CheckIssuerNccertAddress(int32_t n);

 protected:
  // --- Document readers: the bytes and text of a source ---
  // The bytes of a source: mode 1 the text itself, 2 and 4 its base64 text, any other mode a
  // "file:///", "http://" or "https://" address. 0; for a file -2 not opened, -3 empty or too
  // long, -4 short read, -5 read failure; for HTTP -1 no connection, -2 request failed, -3 close
  // failed; -10 for any other address.
  int32_t ReadFileDocument(int32_t mode, const char* source, std::vector<unsigned char>& bytes);
  // The source read as ReadFileDocument reads it, as text; with canonicalise non-zero the
  // references and comments are marked by CanonicalStart. 0 or ReadFileDocument's failure.
  int32_t ReadXMLDocument(int32_t mode, const char* source, std::string& text,
                          int32_t canonicalise);
  // The signature document's text, read as ReadXMLDocument reads it, except that a "file:///"
  // address is read by ReadDocumentFileText (bound by the whole-file bound rather than the
  // download cap; a UTF-16 file read as UTF-16 while it is read). The callers decode it.
  int32_t ReadSignatureDocument(int32_t mode, const char* source, std::string& text);
  // The DER bytes of a certificate (kind 0) or CRL (kind 1) given as DER or PEM text. 0 (also
  // for no bytes at all), ReadFileDocument's failure, or -1 when the bytes are not of the kind.
  int32_t ReadCertDocument(int32_t mode, const char* source, std::vector<unsigned char>& bytes,
                           int32_t kind);
  // A document by source mode: 0 a "file:///", "http://" or "https://" address (its bytes
  // replace text; any other address reads nothing and succeeds), 1 the source text (appended), 2
  // base64 text (its bytes replace text). False with 0xA0000005 (not read) or 0xA0000002 (not
  // decoded, a missing source, another mode); 0x20000000 on success.
  bool ReadData(int32_t mode, const char* source, std::string& text);

  // --- Signature document: parsing for the members that edit it ---
  // Mode 0: a new document with the root "ZOLMSignedFile", owned by the caller. Mode 1: the
  // stored document parsed with the caller's parser, which keeps ownership. Null on failure.
  xercesc::DOMDocument* GetSignatureDocument(xercesc::XercesDOMParser* parser, int32_t mode);

  // --- Namespace prefixes: finding signatures and writing an edited document back ---
  // Appends every Signature element below start in the XML-DSig namespace (declared on itself or
  // on an ancestor), with its depth (children of start: depth) and prefix; answers the count.
  int32_t FindPrefixRec(xercesc::DOMNode* start, std::vector<xercesc::DOMNode*>& foundNodes,
                        std::vector<int32_t>& depths, std::vector<std::string>& prefixes,
                        int32_t depth);
  // 0 no signature, 1 a signature (appended to nodes, its prefix in dsPrefix), 2 also its
  // QualifyingProperties (appended, its prefix in xadesPrefix).
  int32_t GetPrefix(xercesc::DOMNode* start, std::string& dsPrefix, std::string& xadesPrefix,
                    std::vector<xercesc::DOMNode*>& nodes);
  // The signature document text with everything between the end of SignedProperties and the
  // last Object end tag taken from the serialised document; 0, or -1 with result unchanged.
  int32_t KZ4SetDomToSign(xercesc::DOMDocument* document, std::string dsPrefix,
                          std::string xadesPrefix, std::string& result);

  // --- Text-level canonicalisation: marks around the SAX re-serialisation ---
  // The first mark for number that text does not contain: "S<n>E" (form 0) or "<?pi-<n>?>" (any
  // other form); number comes back as the one used. Always 0.
  int32_t FindNumber(std::string text, std::string& mark, int32_t& number, int32_t form,
                     int32_t unused);
  // Replaces the references and comments that re-serialisation would rewrite by marks the parser
  // leaves alone, recording each in m_canonicalMarks. With doctype, also copies the document type
  // declaration; with elementNames, records start-tag names and the 1-based numbers of elements
  // carrying xmlns="". Answers the number of marks made.
  int32_t CanonicalStart(const std::string& text, std::string& result, std::string* doctype,
                         int32_t unused, std::vector<std::string>* elementNames,
                         std::vector<int32_t>* emptyXmlnsElements);
  // Puts back each recorded mark found in text: mode 0 the text as written, 1 the canonical form,
  // 2 the canonical form without comments. Modes 0 and 1 forget the marks they put back.
  int32_t CanonicalEnd(std::string text, std::string& result, int32_t mode,
                       std::vector<std::string>* unused1, std::vector<std::string>* unused2);
  // Writes back the xmlns="" declarations of the loaded signature document that a
  // re-serialisation dropped, when text still has the document's element names. Without such
  // declarations the text comes back as it is, unread (pass it moved to spare the copy).
  int32_t CanonicalXmlns(std::string text, std::string& result);
  // Runs of line feeds in character content become one.
  int32_t CanonicalSpaces(std::string text, std::string& result);
  // KZ4XML::Parse3 with the given switches, then each start tag's attributes put in the order
  // Canonical XML gives them. Every digest and stored text of the engine is re-serialised
  // through here. 0, or -1 with output empty.
  int32_t Reserialise(const std::string& text, bool s1, bool s2, bool s3, bool s4, bool s5,
                      std::string& output);

  // --- Certificate status: the checks shared with the time-stamp and countersignature checks ---
  // The verdict over the certificate's DER at the date text, with the certificates an OCSP
  // responder confirmed (may be null), the check flags and the trusted-list mode; the record as
  // the six-argument member gives it. n only has to be 0 or more.
  bool VerifyCertificate(int32_t n, const char* date,
                         const std::vector<std::vector<unsigned char>>* confirmed, int32_t flags,
                         int32_t* status, const unsigned char* certificate, unsigned long length,
                         int32_t tslMode);
  // The walk over the certificate's chain with the two switches, then the verdict without a
  // trusted list: 1 valid, -1 not valid, 0 a bad date text. `carried` (DER) are certificates
  // the signature or token carries: intermediates of the path, never anchors.
  // `answered` are certificates a responder the caller asked said "good" for, as for
  // VerifyAnsweredCertificate.
  int32_t VerifyCertificate(const char* date, bool crl, bool ocsp, int32_t flags, int32_t* status,
                            const std::vector<unsigned char>& certificate,
                            const std::vector<std::vector<unsigned char>>& carried = {},
                            const std::vector<std::vector<unsigned char>>& answered = {});

 private:
  friend class KZ4XAdESTestAccess;

  // --- Object frame: result slots, the log and the error record ---
  void clearObject();
  // Result slots. A narrow result replaces the previous narrow block; a UTF-16 result replaces
  // the previous UTF-16 block and frees the narrow one too. The caller never frees a block and
  // must copy the text before the next such call; the destructor frees both. Null when memory
  // runs out (the slot is then empty).
  const char* SetNarrowResult(std::string_view text);
  const char16_t* SetWideResult(std::u16string_view text);
  // Logs through m_log when logging is on (printf-style).
  void LogOperation(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Records the code with "KZ4XAdES::<text>" and logs "<text>"; answers the code.
  uint32_t RecordFailure(uint32_t code, const char* text);

  // --- Objects to sign: adding them ---
  // Reads, re-serialises and checks an XML document and appends it to the embedded objects.
  bool EmbedXmlDocument(int32_t mode, const char* source, const std::string& description);
  // Appends the digest as the referenced object of the name, replacing one of the same name, and
  // answers true. Without a digest records failureCode with digestError (or "Not valid file: "
  // and the name) and answers false. content, when given, are the bytes digested.
  bool AddReferencedObject(int32_t digestType, std::vector<unsigned char> digest,
                           const std::string& digestError, const std::string& name,
                           const std::string& source, uint32_t failureCode,
                           const std::vector<unsigned char>& content = {});
  void AddEmbeddedObject(int32_t type, std::string content, std::string description);
  // Embeds the base64 text of the bytes; false with "File not found" when they cannot be
  // encoded (over the encoder's size limit): an object is never embedded empty.
  bool AddEmbeddedBase64(int32_t type, std::vector<unsigned char> bytes, std::string description);

  // --- Signing: failure record and the steps bound to the object's document ---
  bool SignFailure(uint32_t code, const char* errorText, const char* logText);
  // Records a failed signing step with its code and texts, detail appended to both; false.
  bool SignStepFailed(kz4::xades::signing::SignFailureKind kind, const std::string& detail = {});
  // The request's faults, its inputs first (an enveloping request then notes the XML declaration
  // it writes), then its form and options.
  std::optional<kz4::xades::signing::SignFailureKind> CheckSignRequest(
      const kz4::xades::signing::SignRequest& request);
  // Takes the loaded document in: its digest when enveloped, its signatures (into earlier) when
  // the new signature is added to them. documentBefore, when empty, receives the stored text
  // before the current route's digest step changes it.
  std::optional<kz4::xades::signing::SignFailure> TakeDocumentIn(
      const kz4::xades::signing::SignRequest& request, const std::string& dsPrefix,
      kz4::xades::signing::EarlierSignatures& earlier, std::optional<std::string>& documentBefore);
  // After a failed signing call: the stored text as it stood before the call (documentBefore, or
  // the streaming route's text with its declaration back) and the mark records as they were
  // (marksBefore of them), none naming a mark of the text the call changed.
  void PutStoredDocumentBack(std::optional<std::string>& documentBefore,
                             size_t marksBefore) noexcept;
  // The stored text as it stood before this signing call: rebuilt after the streaming route's
  // digest step, which changed only its declaration; else the stored text itself.
  std::string StoredDocumentBefore() const;
  // The digest of the loaded document as an enveloped signature covers it, kept for the enveloped
  // reference; the failure's error text when it cannot be taken.
  std::optional<std::string> DigestEnvelopedDocument(const std::string& dsPrefix);
  // The same; with holdsSignature given, a document holding a signature (judged on the tree the
  // digest is taken from, confirmed on the stored text) is not digested: *holdsSignature becomes
  // true and the object is left as it was.
  // With keepBefore given and empty, the stored text is copied into it before this step changes
  // it on the current route.
  std::optional<std::string> DigestEnvelopedDocumentOf(const std::string& dsPrefix,
                                                       bool* holdsSignature,
                                                       std::optional<std::string>* keepBefore);
  // Stores the signed text, re-serialised with the marks put back, as the signature document and
  // checks it: a wrapped document must hold exactly one more signature (else it is emptied), and
  // the new signature must verify (else the document before signing is put back).
  std::optional<kz4::xades::signing::SignFailureKind> StoreAndCheck(
      kz4::xades::signing::SignedOutcome outcome, int32_t placement, int32_t earlierCount,
      const std::string& documentBefore);
  // Keeps the checked document as a loaded one (enveloped: in the form it was loaded in, its
  // declaration and xmlns="" declarations restored when the signature still verifies so).
  void KeepSignedDocument(int32_t placement, int32_t earlierCount);

  // --- Verification: the failure record and references outside the signature document ---
  // Records a failed verification step with its code and text; false.
  bool VerifyFailed(const kz4::xades::verification::VerifyFailure& failure);
  // Signature index of the stored document judged on the streaming route: true only when it
  // takes that route and holds (m_epesVerifyResult then set); anything else is for the current
  // route to judge.
  bool VerifiedOnStreamingRoute(int32_t index);
  // The verification on the whole document's tree, its codes and texts recorded.
  bool VerifyOnCurrentRoute(int32_t index, bool* outcome);
  // The reader of signature index of the stored text for VerifyOnCurrentRoute: the kept one
  // (m_verifyReader) reselected when it read the text as it is now and its tree is unchanged,
  // else a new one. KeepVerifyReader keeps it afterwards for a text holding several signatures.
  std::unique_ptr<KZ4XMLSignature> VerifyReader(int32_t index);
  void KeepVerifyReader(std::unique_ptr<KZ4XMLSignature> reader);
  void DropVerifyReader();
  // A reference to a document outside the signature: a registered document of that name, else
  // the address itself, taken through the reference's transforms. The failure when its digest
  // differs or it cannot be read.
  std::optional<kz4::xades::verification::VerifyFailure> VerifyOutsideReference(
      const xercesc::DOMNode* reference, const std::string& uri,
      const std::vector<unsigned char>& digest);
  // The same for a reference that names transforms: they take octets, so the document's octets
  // are read (a document registered by its bytes keeps only their digests and is not readable).
  std::optional<kz4::xades::verification::VerifyFailure> VerifyTransformedOutsideReference(
      const xercesc::DOMNode* reference, const std::string& uri,
      const std::vector<unsigned char>& digest);
  // The digest by the algorithm of the content registered at position k of the referenced
  // objects; empty when it cannot be read again.
  std::vector<unsigned char> RegisteredDigest(size_t k, const XmlDsigDigest& algorithm);
  // The digest of the document behind a read address; empty when it cannot be read.
  std::vector<unsigned char> DigestOfReadAddress(const std::string& address,
                                                 const XmlDsigDigest& algorithm);
  // The octets of the document registered under the name (SetFileToSign, SetFileContent) by
  // its address, read again; nothing for a name registered by its bytes or not registered: an
  // archive time stamp covers only the signed files its caller located.
  std::optional<std::string> RegisteredOutsideContent(const std::string& name);
  // The octets behind an address read whole (ReadFileDocument); nothing when it cannot be read.
  std::optional<std::string> OctetsAtAddress(const std::string& address);

  // --- Signature document: loading ---
  bool LoadSignatureDocument(int32_t mode, const char* source, bool noteDeclaration);
  // LoadSignatureDocument once the source is read into text: source is what the log line names;
  // purpose is kLoad, or kReload for the engine's own signed text.
  bool LoadSignatureText(std::string text, int32_t mode, const char* source, bool noteDeclaration,
                         kz4::xades::RoutePurpose purpose);
  // LoadSignatureText once the text is read as characters, in UTF-8.
  bool LoadDecodedText(std::string text, int32_t mode, const char* source, bool noteDeclaration,
                       kz4::xades::RoutePurpose purpose);
  // Records the decoder's refusal of a text to load (false), as the load's failure.
  bool RefuseUndecodedText(const std::string& refusal);
  // What every load does before the current route: the state of the text before is dropped, the
  // text checked and, where the route decision lets it, stored by the streaming route. The
  // load's answer, or nullopt when the current route is to load the text. text ends with a zero
  // byte (it is read up to it).
  std::optional<bool> LoadBeforeCurrentRoute(std::string_view text, int32_t mode,
                                             const char* source, bool noteDeclaration,
                                             kz4::xades::RoutePurpose purpose);
  // The current route's load of text, once LoadBeforeCurrentRoute left it to it.
  bool LoadOnCurrentRoute(std::string text, int32_t mode, const char* source);
  // The signature document loaded again from text as SetSignatureFile2(1, text) loads it (the
  // same result, error record and log line), without a copy of the text alive beside the trees
  // of the load.
  bool ReloadSignatureDocument(std::string text);
  // Keeps the document type declaration the route decision let through as the current route's
  // load keeps it (m_doctype); false when that load would read another span.
  bool KeepDocumentType(std::string_view text, const kz4::xades::RouteDecision& decision);
  // The streaming load of a text the route decision let through: one pass gives the stored text.
  // False, with nothing stored, when the pass refuses the text (the current route then decides).
  bool LoadStreamed(const char* text);
  // The enveloped digest of a stored text the streaming route wrote: the text itself, without its
  // declaration, is what the current route digests. False when the stored text is not such a
  // text or the route decision sends it the current way.
  bool DigestStreamedDocument(std::optional<std::string>& failure);
  // After a failed signing call whose enveloped digest the streaming route took: the stored text
  // with the declaration it had before the call instead of the digest's.
  void PutStreamedDeclarationBack() noexcept;
  // For an enveloped request on a document whose digest the streaming route took: the root
  // element alone (its start tag and end tag), the container the signature is built in. False
  // when the request goes the current route.
  bool StreamedSigningRoot(const kz4::xades::signing::SignRequest& request, std::string& root);
  // StoreAndCheck for a signature built beside the root element alone: its text spliced before
  // the root element's end tag of the digested document, in the stored text's own buffer, and
  // checked on its own small tree (the digest taken, the splice's place). Where that check does
  // not hold, the stored text is put back and the spliced document goes through StoreAndCheck.
  std::optional<kz4::xades::signing::SignFailureKind> StoreAndCheckStreamed(
      kz4::xades::signing::SignedOutcome outcome);
  // The check of StoreAndCheckStreamed over the signature's own text (its declaration line, the
  // root element's start tag, the signature, the end tag) and the signed document, in which the
  // signature's span stands from spanStart. True when everything holds; records nothing.
  bool CheckStreamedSignature(const std::string& smallSigned, const std::string& signedDocument,
                              size_t spanStart, std::string_view span);

  // --- Reference readers: the marked signature document ---
  // The stored signature document through the start step of text-level canonicalisation (its
  // marks recorded); false, with the record set, when no document is stored.
  bool CanonicalSignatureDocument(std::string& canonical);

  // --- Certificate status: the signer's certificate of a signature ---
  // The signer's certificate of signature n of the signature document; nothing, with 0xA0000007
  // "Internal error - no certificate in signature node" recorded, when it has none.
  std::optional<std::vector<unsigned char>> SignerCertificateNumber(int32_t n);
  // Installs the CRLs at the addresses, in order; a failure ends nothing.
  void InstallCrls(const std::vector<std::string>& addresses);
  // The verdict from the date text on: 1 valid, -1 not valid, 0 a bad date text; the record
  // takes the check's code with its fixed text. A responder's "revoked" for a level the flags
  // judge (revokedLevels, 0 the certificate itself) makes it not valid, revoked. `carried` are
  // offered to the path as intermediates.
  // Each revocation is judged at the date (RevocationStands, with tokenTime when the certificate
  // is a time-stamp token's authority); one that came later counts as an answer for the level.
  int32_t JudgeCertificate(const char* date,
                           const std::vector<std::vector<unsigned char>>* confirmed,
                           const std::vector<kz4::xades::status::AnsweredRevocation>& revocations,
                           int32_t flags, int32_t* status,
                           std::span<const unsigned char> certificate, int32_t tslMode,
                           const std::vector<std::vector<unsigned char>>& carried,
                           std::optional<std::time_t> tokenTime = std::nullopt);
  // The public chain walk and verdict over certificate bytes (VerifyCertificate with the two
  // switches), with the caller's answers and, for a token's authority, the token's genTime.
  int32_t JudgeWalkedCertificate(const char* date, bool crl, bool ocsp, int32_t flags,
                                 int32_t* status, const std::vector<unsigned char>& certificate,
                                 const std::vector<std::vector<unsigned char>>& carried,
                                 const std::vector<std::vector<unsigned char>>& answered,
                                 const std::optional<kz4::core::Revocation>& revoked,
                                 std::optional<std::time_t> tokenTime);
  // The protected verdict over certificate bytes (flags and n checked, the call logged), with
  // the levels a responder answered "revoked" for.
  // The six-argument check with the certificates the caller's responders answered "good" for
  // added to those the walk confirmed; the walk asks responders from level firstAsked up.
  bool JudgeSignerCertificate(int32_t n, const char* date, int32_t crl, int32_t ocsp,
                              int32_t flags, int32_t* status,
                              const std::vector<std::vector<unsigned char>>& answered,
                              const std::optional<kz4::core::Revocation>& revoked,
                              size_t firstAsked);
  bool JudgeNumberedCertificate(
      int32_t n, const char* date, const std::vector<std::vector<unsigned char>>* confirmed,
      const std::vector<kz4::xades::status::AnsweredRevocation>& revocations, int32_t flags,
      int32_t* status, std::span<const unsigned char> certificate, int32_t tslMode);

  // --- Trusted lists: loading ---
  // Reads the list at the address (as ReadFileDocument mode 0) into the list of trusted lists
  // (the built-in address) or the national list; false with 0xA0000005 when nothing is read.
  bool ReadTrustedList(const char* address);
  // The base64 text of the certificate CheckTsl checks (see there); the member's result and
  // record when there is none.
  std::variant<std::string, int32_t> CertificateTextToCheck(const char* document,
                                                            int32_t documentMode,
                                                            int32_t signatureIndex,
                                                            const char* countersignatureId);

  // --- Inspection getters: selecting the inspected signature ---
  // Parses the signature document into document and answers the UnsignedSignatureProperties of
  // its selected signature (valid while document lives), the XAdES prefix with ":" going to
  // xadesPrefix; null with the error recorded.
  xercesc::DOMNode* GetXadesUnsignedNodeList(KZ4XMLObject& document, std::string& xadesPrefix);
  // The DER of the certificate GetCertificate hands out; empty when there is none.
  std::vector<unsigned char> InspectedCertificate();
  // The signature the getters read in a parsed document: signature 0 as the reader numbers them
  // (the one VerifySignature(0) checks) and, when a reference of it covers signed properties in
  // its own Object, their QualifyingProperties. Every member without a signature number that
  // reads, writes or judges unsigned properties selects by this one step, so that no other
  // Signature element (a decoy, a countersignature) can stand in for the one verified. 0 none, 1 the signature only, 2 both; nodes gets
  // the signature, then the QualifyingProperties and the covered SignedProperties. A position
  // other than 0 selects that signature by the same rule, as XadesTSign numbers them.
  int32_t SelectInspectedSignature(xercesc::DOMNode* documentNode, std::string& dsPrefix,
                                   std::string& xadesPrefix, std::vector<xercesc::DOMNode*>& nodes,
                                   int32_t position = 0);
  // The steps the document getters share: the signature document parsed into document and its
  // signature selected (with its covered QualifyingProperties when wanted = 2); false with the
  // error recorded and logged.
  bool FindInspectedSignature(KZ4XMLObject& document, int32_t wanted, std::string& dsPrefix,
                              std::string& xadesPrefix, std::vector<xercesc::DOMNode*>& nodes);

  // --- Countersignatures: the result of a text reader ---
  // A non-empty text goes into the narrow result slot with 0x20000000; an empty one sets
  // 0xA0000002 with the failure text, none (no signature document) 0xA0000006; both null.
  const char* CountersignedText(const std::optional<std::string>& text, const char* failureText);
  // The stored signature document with what its loading noted, to put back when a changed
  // document is refused after it was loaded.
  struct LoadedDocument {
    std::string text;
    std::string doctype;
    std::vector<std::string> elementNames;
    std::vector<int32_t> emptyXmlnsElements;
    std::string envelopedDigest;
  };
  LoadedDocument KeepLoadedDocument() const;
  void PutBackLoadedDocument(LoadedDocument kept);
  // What a signing call puts back when a step after its signature was stored fails: the loaded
  // document, which the stored signature's reload replaced, with its marks and streaming note.
  struct KeptLoad {
    LoadedDocument loaded;
    std::vector<CanonicalMark> marks;
    StreamedDocument streamed;
  };
  // SignEx's steps, then afterSigned (when given) on the signature stored. A failure of either
  // leaves the document as it was before the call: a signature whose later step failed is not
  // handed out, and the object signs again as a fresh one would.
  bool SignThen(int32_t placementBits, const char* dsPrefixArgument,
                const char* xadesPrefixArgument, uint32_t options, uint32_t form,
                const std::function<bool()>& afterSigned);
  // Parses the source's document, finds its first signature's SignatureValue: its value text
  // and, when wanted, the element. -1 with the code recorded when it cannot.
  int32_t ReadProtectedValue(int32_t mode, const char* source, KZ4XMLObject& document,
                             std::string& valueText, xercesc::DOMNode** valueElement);
  // --- Time stamps: the stored token ---
  // Has the signature selected as FindTimeStampedSignature does and reads the token at the
  // time-stamp index (negative: the first SignatureTimeStamp's) into m_timeStamp; the stored
  // token elements at the index go into elements (they live in the parse FindTimeStampedSignature
  // answered, kept or in transient). False with the record set when there is no token or it
  // cannot be read.
  bool LoadTimeStamp(int32_t index, std::vector<xercesc::DOMNode*>& elements,
                     std::unique_ptr<kz4::xades::timestamp::StampedDocumentParse>& transient);
  // The DER of the first X509Certificate of KeyInfo below the Signature element signature
  // (dsPrefix with or without ":", may be empty); empty when there is none.
  std::vector<unsigned char> GetCertificate(KZ4XMLObject& signature, std::string dsPrefix);
  // The XML text of the first CertificateValues followed by that of the first RevocationValues
  // among the unsigned signature properties below the QualifyingProperties element qualifying
  // (XAdES elements named by namespace, whatever their prefix); empty when neither is there.
  std::string GetXadesXLData(KZ4XMLObject& qualifying);
  // The XML text of the first ArchiveTimeStamp there; empty when there is none.
  std::string GetXadesAData(KZ4XMLObject& qualifying);
  // The signature document parsed, with its signature and covered QualifyingProperties selected
  // by SelectInspectedSignature, for a call about the time stamp at index: the kept parse when
  // it was made from the stored text as it is now; else a new one, kept in m_stampedParse when
  // the index names an archive stamp (a caller walking them asks again for the next one) and
  // owned by transient otherwise, so that no other call keeps a tree alive. Null with the record
  // set, logging logText, when the document does not parse or either element is missing.
  kz4::xades::timestamp::StampedDocumentParse* FindTimeStampedSignature(
      int32_t index, const char* logText,
      std::unique_ptr<kz4::xades::timestamp::StampedDocumentParse>& transient);
  // Lets go of the parse kept for the archive stamps (the stored text changes).
  void DropStampedParse();
  // VerifyXadesT's answer for the stored tokens at the time-stamp index in the parse, with the
  // record set as VerifyXadesT sets it.
  int32_t JudgeStoredTokens(kz4::xades::timestamp::StampedDocumentParse& parse, int32_t index);
  // VerifyXadesTCertificate's judgement of the tokens' authorities (DER tokens, each judged by
  // the certificate its signature verified with) at the date text with the CRL and OCSP switches
  // and the check flags of KZ4Certificate::IsValid; the answer and record as that member gives
  // them, the valid flag aside.
  int32_t JudgeTimeStampAuthorities(const std::vector<std::vector<unsigned char>>& tokens,
                                    const char* date, bool crl, bool ocsp, int32_t flags,
                                    const std::vector<std::vector<unsigned char>>& answered = {},
                                    const std::optional<kz4::core::Revocation>& revoked = {});
  // VerifyXadesTCertificate over the stamps at the index, with the answers the caller had.
  int32_t JudgeStampAuthoritiesAt(const char* date, bool* valid, bool crl, bool ocsp, bool chain,
                                  int32_t index,
                                  const std::vector<std::vector<unsigned char>>& answered,
                                  const std::optional<kz4::core::Revocation>& revoked);
  // How the archive time stamp (IsArchiveTimeStamp) of the signature selected in parse stands
  // over the document as it is, with the signed files registered here: shown not to hold when a
  // token's signature fails or its imprint differs from the input made here; not judged when it
  // is of the XAdES 1.4.1 form, carries no token, names a method the engine does not implement,
  // or its input cannot be made (a signed file not at hand); holds otherwise. The record stays.
  kz4::xades::timestamp::ArchiveStampStanding JudgeArchiveStampCover(
      kz4::xades::timestamp::StampedDocumentParse& parse, const xercesc::DOMNode* archive);
  // The signature document parsed with the signature at position (as SelectInspectedSignature
  // numbers them) selected, for a walk over its archive stamps: the kept parse for position 0
  // (FindTimeStampedSignature), else one owned by transient. Null when the document does not
  // parse or has no such signature with qualifying properties.
  kz4::xades::timestamp::StampedDocumentParse* ArchiveStampParse(
      int32_t position, std::unique_ptr<kz4::xades::timestamp::StampedDocumentParse>& transient);
  // How many archive time stamps of either form (IsArchiveTimeStamp) among the selected
  // signature's unsigned signature properties stand up to and including the newest 1.3.2 one
  // whose tokens VerifyXadesT judges to hold (answers 0); 0 when none holds. The record is left
  // set by the judgements.
  int32_t ArchiveStampsUpToNewestHoldingIn(kz4::xades::timestamp::StampedDocumentParse& parse);
  // How many archive time stamps of either form among the selected signature's unsigned
  // signature properties (UnsignedSignaturePropertiesOf) stand up to and including the newest
  // one that covers what lies before it: a stamp covers unless it is shown not to hold
  // (JudgeArchiveStampCover), so one the engine cannot judge covers. 0 when every stamp is shown
  // not to hold or there is none.
  int32_t ArchiveStampsUpToNewestCoveringIn(kz4::xades::timestamp::StampedDocumentParse& parse);
  // The same for the signature at position of text, parsed for this call alone; 0 when it has
  // no such signature.
  int32_t ArchiveStampsUpToNewestCoveringAt(const std::string& text, int32_t position);

  // --- Time stamps: writing a signature time stamp ---
  // Writes a signature time stamp with the token text into text (parsed as document) for the
  // signature and qualifyingProperties of that document: only bytes inside its
  // QualifyingProperties are added, and the signed parts are checked unchanged. The grown text,
  // or nothing.
  std::optional<std::string> WriteSignatureTimeStamp(const std::string& text,
                                                     xercesc::DOMNode* document,
                                                     xercesc::DOMNode* signature,
                                                     const std::string& dsPrefix,
                                                     xercesc::DOMNode* qualifyingProperties,
                                                     const std::string& tokenText);
  // SetXadesEPESValue's steps; failure gets why no policy was stored.
  int32_t StorePolicy(const char* identifier, const char* address, const char* qualifier,
                      std::string& failure);
  // The SignXadesT steps on the stored signature document; false with the record set and logged.
  bool StampStoredDocument(const char* address, const char* login, const char* password);
  // The SignXadesT steps after the document is parsed; false with the record set and logged.
  bool StampSelectedSignature(const std::string& text, xercesc::DOMDocument* document,
                               xercesc::DOMDocument* callerDocument, const char* address,
                               const char* login, const char* password);
  // When a token was asked for, by this computer's clock: as the request went out, and as the
  // answer came back.
  struct TokenRequestWindow {
    std::time_t asked = 0;
    std::time_t answered = 0;
  };
  // Why the token (base64 text as received for a request made in window) is not written: its
  // genTime lies more than the tolerance VerifyXadesT grants a clock before the request or after
  // the answer (a token that answers a request is dated when it was asked for), or its authority
  // is not one VerifyXadesTCertificate accepts at that genTime and now, with the CRLs at hand
  // read as of now (a missing CRL aside: the stamp's verification reads the authority's status
  // from the CRLs and answers then at hand). Nothing when it may be written. The record is left
  // as the judgement set it.
  std::optional<std::string> RefusedTimeStampAuthority(const std::string& tokenText,
                                                       const TokenRequestWindow& window);

  // --- Time stamps: asking the time-stamp server ---
  // The token over the SHA-1 of the signature's value (the SignatureValue child of signature's
  // start node, with the declarations in scope) from the server, as base64 text in 76-character
  // lines; empty on failure. outcome: 0 received, 1 nothing to stamp (record untouched), 3 the
  // request failed, 4 the answer or token unreadable or not over this request, 5 not granted
  // (those three set 0xA0030002 and log the failure).
  // window receives when the request went out and its answer came back.
  std::string SendDataToTSAServer(KZ4XMLObject& signature, const char* address, const char* login,
                                  const char* password, const char* dsPrefix, int32_t& outcome,
                                  TokenRequestWindow& window);
  // The same request over a SHA-1 imprint the caller computed (an archive time stamp's).
  std::string SendImprintToTSAServer(std::span<const unsigned char> sha1Imprint,
                                     const char* address, const char* login, const char* password,
                                     int32_t& outcome, TokenRequestWindow& window);
  // A request that failed (outcome 3 to 5) sets 0xA0030002 and writes the request's log line.
  void RecordTokenRequestFailure(int32_t outcome);

  // --- Time stamps: archive time stamps (XAdES-A) ---
  // False with the record set and logged when the address names no http or https server.
  bool AcceptsArchiveAddress(const char* address);
  // The archive time stamp's steps for the signature and its covered QualifyingProperties in the
  // parsed text (prefixes without ":"): the grown text, or nothing with the record set.
  std::optional<std::string> StampArchive(const std::string& text, xercesc::DOMNode* signature,
                                          const std::string& dsPrefix,
                                          xercesc::DOMNode* qualifyingProperties,
                                          const std::string& xadesPrefix, const char* address,
                                          const char* login, const char* password);

  // --- Data: the object frame ---
  KZ4Error m_error;
  KZ4LogFile m_logFile;
  KZ4LogFile* m_log = nullptr;       // null: logging off; else &m_logFile
  char* m_narrowResult = nullptr;    // global-heap block
  char16_t* m_wideResult = nullptr;  // global-heap block

  // --- Data: the signature document and what its loading noted ---
  std::string m_signatureDocument;
  std::string m_doctype;
  // DeclaredOnlyIds of the loaded document, read while its tree had its DTD (the stored text has
  // none): a reference to one is ambiguous, and the signature builder gives no element one.
  std::vector<std::string> m_declaredOnlyIds;
  bool m_hasXmlDeclaration = true;
  std::vector<std::string> m_elementNames;
  std::vector<int32_t> m_emptyXmlnsElements;
  std::string m_envelopedText;
  std::string m_envelopedDigest;
  int32_t m_envelopedDigestType = 0;  // set before use
  // Set while the stored text is the one the streaming route wrote (loaded or signed).
  StreamedDocument m_streamed;
  // Set from the streaming route's enveloped digest of the stored text to the signature's store:
  // the stored text is then the digested one behind the re-serialisation's declaration.
  bool m_streamedDigested = false;
  // The Id attributes of the digested text while the streaming route signs it.
  StreamedIds m_streamedIds;
  // The stored text parsed for the checks of its archive time stamps (FindTimeStampedSignature).
  std::unique_ptr<kz4::xades::timestamp::StampedDocumentParse> m_stampedParse;
  // The stored text parsed for VerifySignature while it holds several signatures, verified one
  // by one: parsed once for all of them, with the text it read.
  std::unique_ptr<KZ4XMLSignature> m_verifyReader;
  std::string m_verifyReaderText;

  // --- Data: text-level canonicalisation's mark records ---
  std::vector<CanonicalMark> m_canonicalMarks;

  // --- Data: objects to sign ---
  std::vector<int32_t> m_refDigestTypes;
  std::vector<std::vector<unsigned char>> m_refDigests;
  std::vector<std::string> m_refNames;
  std::vector<std::string> m_refSources;
  // Per referenced object given as bytes, their digest by every algorithm the verifier knows, so
  // that a reference made with another hash than the one in force can be checked; empty for an
  // object read again from its address.
  std::vector<std::vector<std::vector<unsigned char>>> m_refContentDigests;
  std::vector<int32_t> m_refKinds;
  std::vector<int32_t> m_objectTypes;
  std::vector<std::string> m_objectContents;
  std::vector<std::string> m_objectDescriptions;

  // --- Data: signing settings and the policy outcome ---
  std::string m_certificateSha1;
  std::vector<unsigned char> m_pfxData;
  std::string m_pfxPassword;
  std::string m_pfxText;
  std::shared_ptr<OpenedPfx> m_pfxOpened;  // m_pfxData opened with its password
  // The key the last signature was made with, for the next ones (outlives the choices).
  std::unique_ptr<KeptSigningKey> m_keptSigningKey;
  std::unique_ptr<char[]> m_signingCertificateUri;
  int32_t m_commitmentType = 0;
  std::string m_epesPolicyId;
  std::string m_epesPolicyDigest;
  std::string m_epesPolicySource;
  std::string m_epesQualifier;
  int32_t m_epesVerifyResult = 0;
  // See CertificatesAnsweredUnknown.
  std::vector<std::vector<unsigned char>> m_answeredUnknown;

  // --- Data: places kept for the time-stamp, validation-data and list members ---
  std::unique_ptr<unsigned char[]> m_buffer1;
  std::unique_ptr<unsigned char[]> m_buffer2;
  std::unique_ptr<unsigned char[]> m_buffer3;
  std::unique_ptr<unsigned char[]> m_buffer4;
  KZ4XAdESTimeStampPlace m_timeStamp;
  std::unique_ptr<char[]> m_reservedText;
  std::string m_tslText1;
  std::string m_tslText2;
  std::string m_tslText3;
  std::vector<std::vector<unsigned char>> m_ocspCertificates;
  std::string m_refusedIssuer;  // of the last certificate check (RefusedIssuer)
  std::vector<unsigned char> m_certificateWithoutCrl;  // CertificateWithoutCrl
  std::optional<kz4::core::Revocation> m_laterRevocation;  // of the last check (LaterRevocation)
  kz4::core::PathRefusal m_refusal;  // of the last certificate check (RefusedPath)
  std::vector<std::vector<unsigned char>> m_xlCertificates;
  std::vector<std::vector<unsigned char>> m_xlCrls;
  std::vector<std::vector<unsigned char>> m_xlOcspResponses;
  // GetXadesXLArchiveCover's answer for each entry of the three lists above.
  std::vector<int32_t> m_xlCertificateCover;
  std::vector<int32_t> m_xlCrlCover;
  std::vector<int32_t> m_xlOcspCover;
  std::vector<unsigned char> m_xlBytes;
  std::vector<std::string> m_cCertList1;
  std::vector<std::string> m_cCertList2;
  std::vector<std::string> m_cCertList3;
  std::vector<std::string> m_cCertList4;
  std::vector<std::string> m_cCertList5;
  std::vector<std::string> m_cCrlList1;
  std::vector<std::string> m_cCrlList2;
  std::vector<std::string> m_cCrlList3;
  std::vector<std::string> m_cCrlList4;
  uint32_t m_reserved = 0;
  std::vector<std::pair<std::string, std::string>> m_reservedPairs;

  // --- Validation data: complete references (XAdES-C) and validation values (XAdES-X-L) ---
 public:
  // Supplies a certificate (kind 0) or CRL (kind 1) that the stores do not hold for the next
  // AddXAdESC: mode 0 reads the source (file or address), 1 decodes the data (base64); kind 2 is
  // accepted and stores nothing. Mode -1 clears (kind -1 all, 0 certificates, 1 CRLs). 0; -1
  // bad arguments; -2 nothing read; -3 no issuer name; -4 a CRL without a readable thisUpdate.
  int32_t AddDataToXAdESC(int32_t kind, int32_t mode, const char* source, const char* data);
  // Adds CompleteCertificateRefs and CompleteRevocationRefs for the signer's chain and the
  // time-stamp authorities' chains to the signature (Id when not empty, else index); a second
  // call merges into the references already there. 0; -1 or -2 on failure, the document
  // unchanged. clear: forget the supplied data afterwards.
  int32_t AddXAdESC(int32_t index, const char* id, bool clear);
  // Writes CertificateValues and RevocationValues (mask 0x10 certificates, 0x20 CRLs, 0x40 OCSP
  // answers; none of them: all) for the signature (Id when not empty, else index), replacing
  // the earlier ones. The fourth text is unused. False with the document unchanged on failure;
  // validation data that an archive time stamp covers is never removed. True with the code
  // KZ4ER_XADES_REVOCATION_MISSING (not KZ4ER_OK) when the values are written but a certificate
  // other than a self-signed root got no revocation value of the kinds asked for.
  bool AddXadesXL(int32_t index, const char* id, int32_t mask, const char* unused);
  // Loads the document (mode 0 a "file:///" or "http://" address, 1 the text, 2 its base64) and
  // appends validation values for signature 0 (as VerifySignature(0) selects it) and its
  // signature time stamp's authority, as the last properties of that signature's own unsigned
  // signature properties; OCSP is asked only when ocsp is non-zero.
  bool SignXadesXL(int16_t mode, const char* document, int32_t ocsp);
  // Reads the own certificates, CRLs and OCSP answers of signature 0 (as VerifySignature(0)
  // selects it) into three lists, each found in one walk; a value that is not DER of its kind
  // is not listed (an OCSP answer that is not ends its list). 1 read; 0 its signature time
  // stamp cannot be read; -1 failure.
  int32_t ReadDataXadesXL();
  // The same for the signature at position of the loaded document (numbered as XadesTSign
  // numbers them), its archive time stamps judged over the whole document with the signed files
  // registered (SetFileToSign, SetFileContent); ReadDataXadesXL is position 0. -1 also for a
  // negative position or no such signature.
  int32_t ReadDataXadesXLOf(int32_t position);
  // Entry index of a list: its length, copied when buffer is given and size holds it; *count
  // (when given) receives the number of entries. -1 when there is no such entry.
  int32_t GetCertFromXadesXL(unsigned char* buffer, int32_t size, int32_t index, int32_t* count);
  int32_t GetCRLFromXadesXL(unsigned char* buffer, int32_t size, int32_t index, int32_t* count);
  int32_t GetOCSPFromXadesXL(unsigned char* buffer, int32_t size, int32_t index, int32_t* count);
  // How entry index of a list ReadDataXadesXL read (kind 0 certificates, 1 CRLs, 2 OCSP answers)
  // stands to the archive time stamps of the signature's unsigned signature properties: 1 its
  // property stands before the newest one that holds (VerifyXadesT answers 0 for it), whose
  // input takes it in; 3 it stands after any that holds but before one the engine cannot judge
  // there (a XAdES 1.4.1 stamp, an unimplemented method, a signed file not registered), which
  // may cover it; 2 no archive stamp covers it (it stands after the newest stamp that is not
  // shown not to hold, or every stamp is shown not to hold); 0 the signature has no archive time
  // stamp of either form. A value marked 1 or 3 may not change (ArchiveStampsUpToNewestCovering).
  // -1 for no such kind or entry.
  int32_t GetXadesXLArchiveCover(int32_t kind, int32_t index);
  // Removes signature 0's CertificateValues and RevocationValues; inserts a caller's
  // CertificateValues/RevocationValues text after the first child of its unsigned signature
  // properties. 0, or -1 with the document unchanged. Deleting refuses values an archive time
  // stamp of either form follows (KZ4ER_XADES_ARCHIVE_COVERED, the property named), whether or
  // not the engine can judge that stamp.
  int32_t DeleteDataFromXadesXL();
  int32_t InsertDataInXadesXL(const char* xml);
  // Signature index of the loaded document (numbered as XadesTSign numbers them) takes the
  // unsigned signature properties of edited: that signature's own text (GetCountersignedFile)
  // after its validation values were edited there. Only the bytes of that one element change;
  // edited must hold the same signature (what it signs and its value read alike), and only its
  // validation values that no archive time stamp covers may differ (RefusedPropertiesEdit: the
  // refusal's code and text go to the record; a stamp covers unless it is shown not to hold over
  // the document with the registered signed files, ArchiveStampsUpToNewestCovering). 0 replaced
  // and reloaded; -1 with the document unchanged.
  int32_t ReplaceDataInXadesXL(int32_t index, const char* edited);

  // One certificate of a chain as the complete references name it.
  struct xadesc_cert {
    std::vector<unsigned char> certificate;
    std::string crlAddress;
    std::string subject;
    std::string source;
    std::string issuer;
    std::string digest;  // base64 SHA-1 of the DER
    std::string serial;  // upper-case hex of the serial's content octets
  };
  // The CRL that covers one certificate; all four texts empty when none is known.
  struct xadesc_crl {
    std::string source;
    std::string issuer;
    std::string issueTime;
    std::string digest;
    bool Complete() const {
      return !source.empty() && !issuer.empty() && !issueTime.empty() && !digest.empty();
    }
  };

 protected:
  // Appends the chain that starts with the certificate to the four lists (one entry per
  // certificate: DER, kind, CRL, OCSP answer); ocsp non-zero asks OCSP. Always 0.
  int32_t GetXLDataFromCert(std::vector<unsigned char> certificate,
                            std::vector<std::vector<unsigned char>>& certificates,
                            std::vector<int32_t>& kinds,
                            std::vector<std::vector<unsigned char>>& crls,
                            std::vector<std::vector<unsigned char>>& ocspAnswers, int32_t ocsp,
                            int32_t firstKind);

 private:
  xadesc_cert GetXAdESCCert(std::vector<unsigned char> certificate);
  int32_t CheckXAdESCCert(std::vector<xadesc_cert>& chain);
  int32_t CheckXAdESCCrl(const std::vector<xadesc_cert>& chain, std::vector<xadesc_crl>& crls);
  std::vector<unsigned char> FindCertificate(const char* storeName, const std::string& digest);
  // The chain of issuers from the certificate found in the stores, as records.
  std::vector<xadesc_cert> XAdESCChain(const std::vector<unsigned char>& certificate);
  // Replaces the signature document by text when it loads; otherwise puts the old one back.
  bool ReloadOrKeep(const std::string& text);
  // The common start of reading, deleting and inserting: the document parsed and its signature
  // at position selected by SelectInspectedSignature (nodes: Signature, covered
  // QualifyingProperties), prefixes with ":". False with the record set.
  bool ChooseXLSignature(KZ4XMLObject& document, std::string& dsPrefix, std::string& xadesPrefix,
                         std::vector<xercesc::DOMNode*>& nodes, int32_t position = 0);
};
