// The named steps of signature time stamps: the text a stamp covers, the request for a checked
// token, and finding a stored token again. None touches an error record; the members that use
// them (signature time stamps, archive time stamps, validation data) map the typed failures to
// their own codes.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XAdESExport.h"
#include "document/XmlElementSpans.h"

struct XmlDsigCanonicalization;
class KZ4XMLSignature;
struct evp_md_st;  // OpenSSL's EVP_MD

namespace kz4::xades::timestamp {

// Why no token came back. The values are the outcome numbers the stamping members report.
enum class TokenFailureKind {
  kNothingToStamp = 1,    // no SignatureValue, or it is empty: nothing was sent
  kRequestFailed = 3,     // the request was not built, or the exchange failed
  kAnswerUnreadable = 4,  // no answer, not DER, or a token whose imprint, nonce or signature fails
  kNotGranted = 5,        // the server's status is missing or not "granted"
};

// A token received from a time-stamp server, or why there is none.
struct TokenAnswer {
  std::vector<unsigned char> token;  // DER TimeStampToken; empty on failure
  std::optional<TokenFailureKind> failure;
};

// Asks the server at url (http or https) for a token over the 20-byte SHA-1 imprint, with a
// fresh nonce. The token is answered only after its imprint, nonce and signature were checked
// against the request. A login that is not empty sends a Basic Authorization header over the
// plain login and password (a missing password counts as empty); neither is kept or logged.
KZ4XADES_API TokenAnswer RequestToken(std::span<const unsigned char> sha1Imprint,
                                      const std::string& url, const char* login,
                                      const char* password);

// The text a signature time stamp covers: the first dsPrefix "SignatureValue" child of the
// signature, serialised with the declarations in scope of the signature and canonicalised.
// dsPrefix may end in ":" or not, or be empty. Empty when there is no such element.
KZ4XADES_API std::string StampedSignatureValueText(xercesc::DOMNode* signature,
                                                   const std::string& dsPrefix);

// Asks the server for a token over the SHA-1 of StampedSignatureValueText.
KZ4XADES_API TokenAnswer RequestSignatureTimeStamp(xercesc::DOMNode* signature,
                                                   const std::string& dsPrefix,
                                                   const std::string& url, const char* login,
                                                   const char* password);

// The token as it is written into an EncapsulatedTimeStamp: base64 in lines of 76 characters
// joined by CR LF; a token whose length is a multiple of 57 bytes ends with one CR LF.
KZ4XADES_API std::string TokenText(const std::vector<unsigned char>& token);

// --- Writing a signature time stamp into the stored text ---

// The Id base + n for the smallest n from 1 that no element of the document carries.
KZ4XADES_API std::string FreeId(const xercesc::DOMNode* document, const std::string& base);

// The smallest number n from 1 for which no element of the document carries an Id attribute
// (the name in any letter case) equal to any of the bases followed by n.
KZ4XADES_API int FreeSharedNumber(const xercesc::DOMNode* document,
                                  const std::vector<std::string>& bases);

// The time-stamp container written into the unsigned signature properties: xadesPrefix +
// containerName ("SignatureTimeStamp", "ArchiveTimeStamp") with containerId, holding one
// EncapsulatedTimeStamp with encapsulatedId and the token text.
KZ4XADES_API std::string TimeStampContainerXml(const std::string& xadesPrefix,
                                               const std::string& containerName,
                                               const std::string& containerId,
                                               const std::string& encapsulatedId,
                                               const std::string& tokenText);

// Selects in the reader the signature a stamp goes to, by Id when id is not empty, else the one
// at the reader's position, and answers the SignedProperties a reference of it covers; null when
// there is no such signature or it covers none.
KZ4XADES_API xercesc::DOMNode* ChosenSignedProperties(KZ4XMLSignature& reader, const char* id);

// The UnsignedSignatureProperties InsertUnsignedSignatureProperty adds to: the first of that
// name in the first UnsignedProperties child of qualifyingProperties; null when either is missing.
// Both are named by the XAdES namespace, whatever prefix the document binds to it.
KZ4XADES_API const xercesc::DOMNode* UnsignedSignaturePropertiesOf(
    const xercesc::DOMNode* qualifyingProperties);

// The same, only when qualifyingProperties holds one UnsignedProperties and that one
// UnsignedSignatureProperties: null when either is missing or repeated.
KZ4XADES_API const xercesc::DOMNode* SoleUnsignedSignatureProperties(
    const xercesc::DOMNode* qualifyingProperties);

// Where element, an element of a document parsed from text, stands in text's bytes; nothing
// when the text's elements cannot be matched with the document's.
KZ4XADES_API std::optional<ElementSpan> ElementSpanIn(const std::string& text,
                                                      const xercesc::DOMNode* element);

// text with containerXml added as the last unsigned signature property of qualifyingProperties,
// an element of document (parsed from text): UnsignedProperties and UnsignedSignatureProperties
// are written around it where they are missing. Every other byte of text stays as it was.
// Nothing when the text's elements cannot be matched with the document's.
KZ4XADES_API std::optional<std::string> InsertUnsignedSignatureProperty(
    const std::string& text, const xercesc::DOMNode* document,
    const xercesc::DOMNode* qualifyingProperties, const std::string& xadesPrefix,
    const std::string& containerXml);

// The number of signature in document order among the elements of its document (0 the root).
KZ4XADES_API int ElementNumber(const xercesc::DOMNode* element);

// The texts a signature's value and stamps depend on: its SignedInfo, its covered
// SignedProperties and its stamped SignatureValue, each in canonical form with the declarations
// in scope. Two readings compare equal when nothing signed or stamped changed.
struct SignedParts {
  std::string signedInfo;
  std::string signedProperties;
  std::string signatureValue;
  bool operator==(const SignedParts&) const = default;
};
KZ4XADES_API SignedParts ReadSignedParts(xercesc::DOMNode* signature, const std::string& dsPrefix);
// The same read from the element with that number in text; nothing when text does not parse or
// the element is missing.
KZ4XADES_API std::optional<SignedParts> ReadSignedPartsAt(const std::string& text, int number,
                                                          const std::string& dsPrefix);

// --- Archive time stamps ---

// The octets of a Reference to data outside the signature document (a signed file), by its URI
// as the Reference writes it; nothing when the caller has no content for that URI.
using OutsideReferenceContent = std::function<std::optional<std::string>(const std::string& uri)>;

// The octets an archive time stamp of signature covers (XAdES 1.3.2): the data of each
// Reference of SignedInfo in order, processed by its transforms (same-document references, and
// outside ones whose octets `outside` gives and whose digest they match; a node set left at the
// end is canonicalised), then SignedInfo, SignatureValue and
// KeyInfo (when present), then every element child of unsignedSignatureProperties (may be null)
// before archive (null: all of them), then every ds:Object child of the signature in document
// order except the one holding qualifyingProperties and those a "#Id" Reference names, each
// canonicalised. The writer and the checker both take this input. The canonicalisation is
// archive's own CanonicalizationMethod child, else inclusive Canonical XML 1.0. Nothing when a
// part cannot be processed (another URI or transform, an unknown method, two SignedInfo or
// SignatureValue).
KZ4XADES_API std::optional<std::string> ArchiveTimeStampInput(
    xercesc::DOMNode* signature, const xercesc::DOMNode* qualifyingProperties,
    const xercesc::DOMNode* unsignedSignatureProperties, const xercesc::DOMNode* archive,
    const OutsideReferenceContent& outside = {});

// The canonicalisation an archive time stamp's input is made with: the stamp's own
// CanonicalizationMethod child, else inclusive Canonical XML 1.0; method null when the engine
// does not implement the one named.
struct ArchiveCanonicalisation {
  const XmlDsigCanonicalization* method = nullptr;
  std::string inclusivePrefixes;
  // The element canonicalised; nothing without a method or when it cannot be.
  std::optional<std::string> Apply(const xercesc::DOMNode* element) const;
  bool operator==(const ArchiveCanonicalisation&) const = default;
};
KZ4XADES_API ArchiveCanonicalisation ArchiveCanonicalisationOf(const xercesc::DOMNode* archive);

// The parts of ArchiveTimeStampInput that do not depend on where the stamp stands: head, the
// referenced data, SignedInfo, SignatureValue and KeyInfo; tail, the Objects. The input is head,
// then each unsigned property before the stamp canonicalised, then tail. Nothing when a part
// cannot be made (ArchiveTimeStampInput then gives nothing either).
struct ArchiveInputFrame {
  std::string head;
  std::string tail;
};
KZ4XADES_API std::optional<ArchiveInputFrame> ArchiveInputFrameOf(
    xercesc::DOMNode* signature, const xercesc::DOMNode* qualifyingProperties,
    const ArchiveCanonicalisation& method, const OutsideReferenceContent& outside = {});

// The canonicalisation a time-stamp container names in its first CanonicalizationMethod child
// of the XML-DSig namespace: named false when it has none; method null when the engine does not
// implement the Algorithm.
struct StampCanonicalization {
  bool named = false;
  std::string algorithm;
  const XmlDsigCanonicalization* method = nullptr;
  std::string inclusivePrefixes;
};
KZ4XADES_API StampCanonicalization CanonicalizationNamedBy(const xercesc::DOMNode* container);

// The same read from text (parsed anew) for its elements with those numbers, the stamp being
// the last unsigned signature property, which must carry archiveId. Nothing when any is missing.
KZ4XADES_API std::optional<std::string> ArchiveTimeStampInputAt(
    const std::string& text, int signatureNumber, int qualifyingNumber,
    const std::string& archiveId, const OutsideReferenceContent& outside = {});

// --- Reading and checking a stored token ---

// Time-stamp index: a negative index selects the signature time stamps, 0, 1, 2 ... the
// EncapsulatedTimeStamp elements of ArchiveTimeStamp elements in document order.
// The EncapsulatedTimeStamp elements an index answers for below qualifyingProperties, the one
// the readers load first: for a negative index every one of every SignatureTimeStamp in
// document order (a container without one gives a null entry); else the index-th one inside
// ArchiveTimeStamp elements, then the others of its own ArchiveTimeStamp. Every token of a
// container counts: one that does not hold makes the container fail. An ArchiveTimeStamp of
// the XAdES 1.4.1 namespace is not one of them. All steps are direct children from
// UnsignedProperties/UnsignedSignatureProperties, XAdES elements named by namespace whatever
// prefix the document binds to it.
KZ4XADES_API std::vector<xercesc::DOMNode*> StoredTokenElements(
    xercesc::DOMNode* qualifyingProperties, int32_t index);

// Whether the unsigned signature properties of qualifyingProperties hold a XAdES 1.4.1 element
// of that local name.
KZ4XADES_API bool HoldsXades141(const xercesc::DOMNode* qualifyingProperties,
                                std::string_view localName);
// The failure text of a XAdES 1.4.1 element asked for and not judged, named by its local name.
std::string Xades141Text(const std::string& localName);
// Whether node is an archive time stamp of either form the engine meets: an ArchiveTimeStamp of
// XAdES 1.3.2 (or 1.2.2), or one of XAdES 1.4.1, which the engine does not judge.
KZ4XADES_API bool IsArchiveTimeStamp(const xercesc::DOMNode* node);

// The DER token an EncapsulatedTimeStamp holds: its content must be base64 text only (no
// element, comment or other markup), and the bytes exactly one DER structure. Empty otherwise.
KZ4XADES_API std::vector<unsigned char> StoredTokenBytes(const xercesc::DOMNode* encapsulated);

// Why a stored token does not hold; the values are VerifyXadesT's results.
enum class TokenCheckFailure {
  kNoToken = -2,             // no token at that index
  kSignatureInvalid = -3,    // not a CMS signed message whose first signer's signature verifies
                             // with its own certificate (matched by signer identifier and ESS
                             // certificate digest), or not readable as stored
  kContentUnreadable = -4,   // no TSTInfo content
  kImprintDiffers = -5,      // the imprint is over none of the signature value's texts
  kSignatureValueOnly = -6,  // an archive stamp over the signature value's texts alone: a time
                             // stamp, but one that protects none of the validation data
};

// How an archive time stamp stands over the document as it is, for what it covers: a stamp
// covers the properties before it unless it is shown not to hold.
enum class ArchiveStampStanding {
  kHolds,           // every token's signature and imprint hold
  kShownNotToHold,  // a token's signature fails, or its imprint differs from the input made
  kNotJudged,       // another form, an unimplemented method, no token, or no input made here
};

// The number of SignerInfos of the token's signed data; 0 when it is no CMS signed message.
size_t TokenSignerCount(const std::vector<unsigned char>& token);

// A token whose signature verified: its signer's certificate and the message imprint.
struct VerifiedToken {
  std::vector<unsigned char> signerCertificate;  // DER, as carried in the token
  // The token's other certificates (DER): intermediates for the authority's certification path.
  std::vector<std::vector<unsigned char>> otherCertificates;
  int imprintNid = 0;  // OpenSSL's NID of the imprint's hash
  std::vector<unsigned char> imprint;
  std::time_t genTime = 0;  // the TSTInfo's genTime, in seconds since 1970 (UTC)
};

// Verifies the token's CMS signature with the certificate it carries for its signer (no trust
// decision) and reads its TSTInfo. A token with more than one SignerInfo is refused: RFC 3161
// gives a token exactly one signer, and `openssl ts -verify` takes no other.
KZ4XADES_API std::optional<VerifiedToken> VerifyTokenSignature(
    const std::vector<unsigned char>& token, TokenCheckFailure& failure);

// The texts a signature time stamp may be over, all from the signature's SignatureValue: the
// text this engine stamps; the same without its first Id attribute; the bare element with only
// the XML-DSig declaration around the value's whole character data (as other tools stamp it).
// None when the signature has a second child element of the SignatureValue's name.
KZ4XADES_API std::vector<std::string> StampableSignatureValueTexts(xercesc::DOMNode* signature,
                                                                   const std::string& dsPrefix);

// The texts the time stamp of container (a SignatureTimeStamp) may be over. With a
// CanonicalizationMethod (XML-DSig) child, the signature's SignatureValue canonicalised by that
// method alone; without one, StampableSignatureValueTexts. When the method is one the engine
// does not implement, no text, unsupported set and its Algorithm (maybe empty) in
// unsupportedMethod.
struct SignatureTimeStampCover {
  std::vector<std::string> texts;
  std::string unsupportedMethod;
  bool unsupported = false;
};
KZ4XADES_API SignatureTimeStampCover SignatureTimeStampTexts(xercesc::DOMNode* signature,
                                                             const std::string& dsPrefix,
                                                             const xercesc::DOMNode* container);

// The hash of the token's imprint when it is one the engine checks (SHA-1, SHA-256 or SHA-512)
// and the imprint has that hash's length; null otherwise.
KZ4XADES_API const evp_md_st* ImprintHashOf(const VerifiedToken& token);

// Whether the imprint (SHA-1, SHA-256 or SHA-512) is the digest of one of the texts.
KZ4XADES_API bool ImprintMatchesOneOf(const VerifiedToken& token,
                                      const std::vector<std::string>& texts);

// The prefix with a ":" after it, or empty for an empty prefix; and without it.
KZ4XADES_API std::string PrefixWithColon(const std::string& prefix);
KZ4XADES_API std::string PrefixWithoutColon(const std::string& prefix);

}  // namespace kz4::xades::timestamp
