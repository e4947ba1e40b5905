// Steps shared by the members that write, read and edit a signature's validation data (complete
// references and validation values): finding the signature's parts, reading its certificate and
// time-stamp tokens, the unsigned-properties walk and the CRL facts those members write.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

class KZ4XMLSignature;

namespace kz4::xades::validation {

using Bytes = std::vector<unsigned char>;

// A prefix as it is joined into names and paths: with ":" when not empty.
std::string PrefixWithColon(std::string prefix);

// The decoded token of a signature's time stamp below its QualifyingProperties: a negative index
// the first SignatureTimeStamp, 0, 1, ... the EncapsulatedTimeStamp of the ArchiveTimeStamps in
// document order. Empty when there is none. Like every lookup here it names the XAdES elements
// by namespace, whatever prefix the document binds to it.
Bytes TimeStampToken(xercesc::DOMNode* qualifyingProperties, int32_t index);
// The authority certificate of every time stamp of the signature, in the order of TimeStampToken
// (the signature time stamp first, then the archive stamps); nothing when a token cannot be read.
std::optional<std::vector<Bytes>> TimeStampAuthorityCertificates(
    xercesc::DOMNode* qualifyingProperties);
// The signer's certificate of the Signature element by the reader's one rule
// (KZ4XMLSignature::SignerCertificateOf); empty when there is none or no single one.
Bytes SignatureCertificate(xercesc::DOMNode* signature, const std::string& dsPrefix);

// The text (the first text child, as KZ4XMLObject::getValue gives it) of every XAdES element
// reached from start by the steps (ElementsAlong), in order, found in one walk; none for a null
// start.
std::vector<std::string> TextsAlong(const xercesc::DOMNode* start,
                                    std::initializer_list<std::string_view> steps);

// How an unsigned signature property stands to the signature's archive time stamps; the values
// are GetXadesXLArchiveCover's answers.
enum class ArchiveCover : int32_t {
  kNoArchiveStamp = 0,    // the signature has no archive time stamp of either form
  kBeforeHolding = 1,     // before the newest stamp that holds: its input takes it in
  kUncovered = 2,         // before no stamp that covers: no archive stamp protects it
  kBeforeNotJudged = 3,   // before a stamp the engine cannot judge, none that holds: it may be
                          // covered, so it may not change
};
// Where the newest archive time stamps that hold and that cover stand among an
// UnsignedSignatureProperties' archive time stamp children of either form (IsArchiveTimeStamp):
// how many stand up to and including each (0: none). A stamp that holds covers, so covering is
// never below holding.
struct ArchiveStampReach {
  int32_t holding = 0;
  int32_t covering = 0;
};
// TextsAlong's texts with, for each, how the property it stands in (the child of start on its
// path) stands to the archive stamps. start is an UnsignedSignatureProperties; reach, where its
// newest holding and covering stamps stand; stamped, whether the signature has any archive time
// stamp. A property before the newest holding stamp is covered by it; one after it but before
// the newest covering stamp may be covered; any other is not, unless the signature has no
// archive stamp.
struct CoveredText {
  std::string text;
  ArchiveCover cover;
};
std::vector<CoveredText> CoveredTextsAlong(const xercesc::DOMNode* start,
                                           std::initializer_list<std::string_view> steps,
                                           ArchiveStampReach reach, bool stamped);

// The kinds of validation value a signature stores.
enum class ValueKind { kCertificate, kCrl, kOcspResponse };
// Whether the bytes are exactly one DER structure of that kind, with nothing after it.
bool IsDerOf(ValueKind kind, const Bytes& bytes);

// Why the QualifyingProperties of the selected signature cannot be had.
enum class QualifyingFailure { kNoSignedPropertiesReference, kNoSignedPropertiesElement };
// The QualifyingProperties that holds the signed properties the selected signature covers
// (KZ4XMLSignature::CoveredSignedProperties); kNoSignedPropertiesReference when no reference is
// marked as the SignedProperties one (the reading stops at the first that cannot be read).
xercesc::DOMNode* QualifyingPropertiesOfSelected(KZ4XMLSignature& reader,
                                                 QualifyingFailure& failure);

// The first direct child element of parent named localName in the XAdES namespace; null when
// none or no parent.
xercesc::DOMElement* ChildNamed(const xercesc::DOMNode* parent, std::string_view localName);
// The same, made (named with the document's XAdES prefix) and appended as parent's last child
// when missing.
xercesc::DOMElement* ChildNamedOrAppended(xercesc::DOMNode* parent,
                                          const std::string& xadesPrefixWithColon,
                                          const std::string& localName);
// A new element of that qualified name in that namespace (NewElementIn) holding text, when given.
xercesc::DOMElement* NewElement(xercesc::DOMDocument* document, const char* namespaceUri,
                                const std::string& qualifiedName, const std::string& text = {});
// The chosen signature's UnsignedProperties/UnsignedSignatureProperties, found or made.
xercesc::DOMElement* UnsignedSignatureProperties(xercesc::DOMNode* qualifyingProperties,
                                                 const std::string& xadesPrefixWithColon);
// The chosen signature's UnsignedProperties/UnsignedSignatureProperties; null when either is
// missing (nothing is made).
xercesc::DOMElement* ExistingUnsignedSignatureProperties(
    const xercesc::DOMNode* qualifyingProperties);
// Removes UnsignedSignatureProperties when it holds no element, and then its UnsignedProperties
// when that holds none either: the schema wants at least one property in each.
void DropWhenEmpty(xercesc::DOMElement* unsignedSignatureProperties);
// True when an archive time stamp of either form (IsArchiveTimeStamp) follows the element among
// its siblings, whether or not the engine can judge it: the stamp may cover it, so it must stay
// where it stands.
bool CoveredByArchiveTimeStamp(const xercesc::DOMNode* element);

// Why an edited UnsignedSignatureProperties may not take the place of the one it was edited
// from, when it may not: only validation values (CertificateValues, RevocationValues) that no
// archive time stamp covers may change. before and after are the element in the document as it
// is and as it would be, so that each property is compared in its place (canonical XML with
// comments and the declarations in scope). covering is the number of before's archive time stamp
// children of either form up to and including the newest that covers (0: none covers; see
// ArchiveStampsUpToNewestCovering). Every property up to that
// stamp must stay as it was, in order (code KZ4ER_XADES_ARCHIVE_COVERED); after it, every
// property other than the values (time stamps, countersignatures, the refs, anything else) must
// stay as it was, in order (KZ4ER_XADES_INCORRECT). Nothing when the edit may stand.
struct EditRefusal {
  uint32_t code;
  std::string text;
};
std::optional<EditRefusal> RefusedPropertiesEdit(const xercesc::DOMNode* before,
                                                 const xercesc::DOMNode* after, int32_t covering);

// Base64 of the SHA-1 digest of the bytes (28 characters).
std::string Sha1Base64(const Bytes& bytes);
// The CRL's issuer in the name form certificates are read in; empty when it does not parse.
std::string CrlIssuerName(const Bytes& crl);
// The CRL's thisUpdate as YYYY-MM-DDTHH:MM:SSZ (a UTCTime year 50 to 99 is 19YY, 00 to 49 is
// 20YY; a GeneralizedTime as it stands); nothing when it does not parse.
std::optional<std::string> CrlIssueTime(const Bytes& crl);

// Whether any element of the document carries one of the Ids (Id attribute name compared
// without regard to case).
bool AnyIdInUse(xercesc::DOMNode* start, const std::vector<std::string>& ids);

}  // namespace kz4::xades::validation
