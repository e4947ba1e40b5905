// The engine's reader of one signature in a signature document: it parses the document, selects
// one Signature element by position or by Id, tells an XML-DSig signature from a XAdES one,
// and reads the references of the one selected. An engine member makes one on its stack for one
// operation; every node it hands out dies with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "common/CanonicalMark.h"
#include "KZ4XAdESExport.h"
#include "asn1/KZ4XMLObject.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

struct XmlDsigCanonicalization;

namespace kz4::xades {
class IdIndex;
class SignedInfoDirectory;
}  // namespace kz4::xades

// Kinds of a Signature element (signatureKind, IdentifySignature).
inline constexpr int32_t kSignatureKindNone = -1;
inline constexpr int32_t kSignatureKindXmlDsig = 1;
inline constexpr int32_t kSignatureKindXades = 2;

// Results of GetReferenceData.
inline constexpr int32_t kReferenceOther = 0;
inline constexpr int32_t kReferenceSignedProperties = 1;
inline constexpr int32_t kReferenceNoSignature = -1;
inline constexpr int32_t kReferenceNotFound = -2;
inline constexpr int32_t kReferenceNoDigest = -3;
inline constexpr int32_t kReferenceDigestLength = -4;
inline constexpr int32_t kReferenceNoAttributes = -5;
inline constexpr int32_t kReferenceNoUri = -6;
// The "#" Id of the reference names more than one element of the document.
inline constexpr int32_t kReferenceIdRepeated = -7;
// The DigestMethod or a Transform names an algorithm the verifier does not implement; the
// transform output then names it.
inline constexpr int32_t kReferenceUnsupportedAlgorithm = -30;

// Results of ReadReference.
inline constexpr int32_t kReadNoSignature = -1;
inline constexpr int32_t kReadBadUri = -2;
inline constexpr int32_t kReadIdNotFound = -3;
// The Id names more than one element of the document.
inline constexpr int32_t kReadIdRepeated = -4;
inline constexpr int32_t kReadEmptyText = -12;
inline constexpr int32_t kReadNoParent = -21;

// Why a reference whose Id occurs more than once is refused, for the engine's error texts.
inline constexpr char kRepeatedIdText[] =
    "the referenced Id occurs more than once in the document (signature wrapping refused)";

// --- results of the checks ---
// VerifySignatureValue, VerifySignedInfo, VerifyRsaSignature and GetSignerCertificate.
inline constexpr int32_t kValueVerified = 1;
inline constexpr int32_t kValueNotVerified = 0;
inline constexpr int32_t kValueNoSignature = -1;  // no selection, or no certificate given
inline constexpr int32_t kValueNoCertificate = -2;
// KeyInfo names no single signer: several KeyInfo elements, or several X509Data certificates of
// which none is singled out (named by SigningCertificate, or the only one that issued no other).
inline constexpr int32_t kValueSignerAmbiguous = -3;
inline constexpr int32_t kValueNoSignedInfo = -10;
inline constexpr int32_t kValueEmptySignedInfo = -11;
inline constexpr int32_t kValueCanonicalFailed = -12;
inline constexpr int32_t kValueNoSignatureValue = -13;
inline constexpr int32_t kValueUndecodable = -14;
inline constexpr int32_t kValueRepeatedElement = -15;  // a second SignedInfo or SignatureValue
inline constexpr int32_t kValueBadCertificate = -21;
inline constexpr int32_t kValueNoVerifyContext = -22;
inline constexpr int32_t kValueNoPublicKey = -23;  // none, or not an RSA key
inline constexpr int32_t kValueHashUnavailable = -24;
inline constexpr int32_t kValueHashFailed = -25;
// The SignatureMethod or CanonicalizationMethod names an algorithm the verifier does not
// implement.
inline constexpr int32_t kValueUnsupportedAlgorithm = -30;

// VerifyIdReference: a negative code, or the policy status (0 to 7) when the digest matches.
inline constexpr int32_t kIdReferenceNoSignature = -1;
inline constexpr int32_t kIdReferenceNotFound = -11;
inline constexpr int32_t kIdReferenceEmptyText = -12;
// The Id names more than one element of the document.
inline constexpr int32_t kIdReferenceRepeated = -13;
// The signed properties referenced are not those of this signature's own QualifyingProperties.
inline constexpr int32_t kIdReferenceForeignProperties = -14;
inline constexpr int32_t kIdReferenceDigestMismatch = -15;
// The SigningCertificate of the signed properties does not name the signer's certificate: no
// CertDigest is its digest, or the Cert whose digest it is gives another issuer or serial number.
inline constexpr int32_t kIdReferenceCertificateMismatch = -16;
inline constexpr int32_t kIdReferenceIssuerMismatch = -17;
inline constexpr int32_t kIdReferenceSerialMismatch = -18;
// The IssuerSerialV2 of the SigningCertificateV2 Cert whose digest it is gives another issuer or
// serial number.
inline constexpr int32_t kIdReferenceIssuerSerialV2Mismatch = -19;
inline constexpr int32_t kPolicyNone = 0;
inline constexpr int32_t kPolicyImplied = 1;
inline constexpr int32_t kPolicyConfirmed = 2;
inline constexpr int32_t kPolicyNoHash = 3;
// SigPolicyHash names an algorithm outside the table, or its value has not that one's length.
inline constexpr int32_t kPolicyHashLength = 4;
inline constexpr int32_t kPolicyNoAddress = 5;  // no SPURI
inline constexpr int32_t kPolicyNotRead = 6;    // the policy document was not read and digested
inline constexpr int32_t kPolicyDigestDiffers = 7;

// VerifyEnvelopedReference.
inline constexpr int32_t kEnvelopedMatches = 0;
inline constexpr int32_t kEnvelopedNoSignature = -1;
inline constexpr int32_t kEnvelopedNoParent = -21;
inline constexpr int32_t kEnvelopedNoText = -22;
inline constexpr int32_t kEnvelopedDigestUnavailable = -23;
inline constexpr int32_t kEnvelopedDigestLength = -24;
inline constexpr int32_t kEnvelopedDigestMismatch = 25;
// --- end of results of the checks ---

// Exported only so that the engine's tests can drive it; no program outside the library uses it.
class KZ4XADES_API KZ4XMLSignature {
 public:
  // Parses documentText (with the clean-up retry) and selects the signature at position (a
  // negative position counts as 0). On failure signatureKind is -1 and there is no document.
  KZ4XMLSignature(const char* documentText, int32_t position);
  ~KZ4XMLSignature();
  KZ4XMLSignature(const KZ4XMLSignature&) = delete;
  KZ4XMLSignature& operator=(const KZ4XMLSignature&) = delete;

  // --- selection (KZ4XMLSignature.cpp) ---
  // The signatures beside the selected one (1 when the document element is the signature); -1
  // without a selection, -3 when its parent is not an element.
  int32_t Count();
  // Selects the signature at position; signatureKind tells whether one was found (on failure the
  // node and prefixes stay as they were).
  void SelectByIndex(int32_t position);
  // Selects the signature carrying the Id anywhere in the document: 0, or -1 (node and prefixes
  // unchanged, signatureKind -1).
  int32_t SelectById(const char* id);
  xercesc::DOMDocument* GetDocument() const;
  xercesc::DOMNode* GetSignatureNode() const;
  std::string GetDsPrefix() const;
  std::string GetXadesPrefix() const;
  // Finds the signature at the wanted position: 0, -1 no document, -2 no such signature. On 0 the
  // outputs are set (the XAdES prefix only for a XAdES signature), and *qualifyingProperties,
  // when given, is the QualifyingProperties of the signature's last Object holding one.
  int32_t Locate(std::string& dsPrefixOut, std::string& xadesPrefixOut,
                 xercesc::DOMNode*& signatureOut, xercesc::DOMNode** qualifyingPropertiesOut);
  // Whether the parsed document holds a Signature element that selection by position never
  // reaches: below a container element (neither the document element nor one of its children)
  // and inside no other signature, as a countersignature stands. Read whether or not a
  // signature was selected.
  bool SignatureBelowContainer();

  // --- recognition (KZ4XMLSignatureIdentify.cpp) ---
  // The kind of candidate (-1, 1 or 2) judged by the elements a signature needs; the outputs,
  // when given, receive its ds prefix (kinds 1 and 2) and XAdES prefix (kind 2), without colon.
  static int32_t IdentifySignature(const xercesc::DOMNode* candidate, std::string* dsPrefixOut,
                                   std::string* xadesPrefixOut);
  // The signature at position below the document element root by the one rule every selection
  // by position follows (root itself, or its recognised children in order); null when there is
  // none. kindOut and the prefixes are those IdentifySignature gives it; amongChildrenOut tells
  // whether the root's children were searched.
  static xercesc::DOMNode* SignatureAtPosition(const xercesc::DOMNode* root, int32_t position,
                                               int32_t& kindOut, std::string& dsPrefixOut,
                                               std::string& xadesPrefixOut, bool& amongChildrenOut);

  // --- what the signature covers (KZ4XMLSignatureCoverage.cpp) ---
  // The element a same-document reference's Id names: below the Signature element first, then
  // anywhere in the document; null when none does, or (with *ambiguousOut true) when more than
  // one element of the document carries it (IdCarriedMoreThanOnce).
  static xercesc::DOMNode* ReferencedElement(const xercesc::DOMNode* signature,
                                             const std::string& id, bool* ambiguousOut = nullptr);
  // The SignedProperties element that a "#" reference of the signature covers, held by the
  // QualifyingProperties of one of the signature's own Objects; null when none is, or when the
  // references cover more than one.
  static xercesc::DOMNode* CoveredSignedProperties(const xercesc::DOMNode* signature,
                                                   const std::string& dsPrefix);
  // Whether every QualifyingProperties and SignedProperties element of the signature (outside
  // signatures nested in it) is the covered SignedProperties or the QualifyingProperties that
  // holds it: anything else there was never signed.
  static bool QualifyingPropertiesCovered(const xercesc::DOMNode* signature,
                                          const std::string& dsPrefix);
  // The XML-DSig Manifest element that a same-document uri ("#" and an Id) names by the lookup
  // of ReferencedElement; null when it names another element, none, or an Id carried twice.
  const xercesc::DOMNode* ManifestNamed(const std::string& uri) const;
  // The XML-DSig Reference children of a Manifest, in document order.
  static std::vector<const xercesc::DOMNode*> ManifestReferences(const xercesc::DOMNode* manifest);
  // The signer's certificate (DER) of the signature by the one rule every reader follows: the
  // X509Data certificates of its KeyInfo; of several, the one the covered SigningCertificate
  // names, else the one that issued no other. 0, kValueNoCertificate or kValueSignerAmbiguous.
  static int32_t SignerCertificateOf(const xercesc::DOMNode* signature, const std::string& dsPrefix,
                                     std::vector<unsigned char>& certificateOut);

  // --- references (KZ4XMLSignatureReferences.cpp) ---
  // Reads Reference `position` of the selected signature's SignedInfo (kReference* codes). The
  // XPath and transform outputs are set from -3 on, the digest from -4 on, the URI on 0 and 1.
  // The digest must have the length of the DigestMethod's algorithm; on
  // kReferenceUnsupportedAlgorithm the transform output names the algorithm refused.
  int32_t GetReferenceData(int32_t position, std::string& uriOut,
                           std::vector<unsigned char>& digestOut, std::string& xpathOut,
                           std::string& transformOut);
  // Reads one Reference element as GetReferenceData reads those of SignedInfo (the same codes
  // and outputs), its children by the Reference's own prefix: the way a Manifest's References
  // are read.
  int32_t ReadReferenceElement(const xercesc::DOMNode* reference, std::string& uriOut,
                               std::vector<unsigned char>& digestOut, std::string& xpathOut,
                               std::string& transformOut);
  // The canonical text that a same-document reference points to (kRead* codes): for an empty
  // URI the document without the Signature element and without the elements the empty-URI
  // references' XPath filters leave out (all of it leaves the document for good); for "#"
  // and an Id the element ReferencedElement finds (the one verification digests) with the
  // declarations in scope, an Object's content only; an element that holds the signature as its
  // SignedInfo Reference's enveloped transform leaves it (kReadEmptyText without one). textOut is
  // written on 0 and kReadEmptyText only.
  int32_t ReadReference(const char* uri, std::string& textOut);

  // --- checks (KZ4XMLSignatureValue.cpp, KZ4XMLSignatureProperties.cpp,
  // KZ4XMLSignatureEnveloped.cpp) ---
  // The DER bytes of the signer's certificate by SignerCertificateOf (kValue* codes: 0, or -1,
  // -2, -3); on 0 certificateOut may be empty when its only certificate decodes to nothing.
  int32_t GetSignerCertificate(std::vector<unsigned char>& certificateOut);
  // The certificates the signature carries for its certification path (KeyInfo's X509Data
  // certificates, the XAdES CertificateValues), DER, in document order; nothing without a
  // signature (KZ4XMLSignatureCarried.cpp).
  std::vector<std::vector<unsigned char>> CarriedCertificates() const;
  // Checks SignatureValue over the canonical SignedInfo with the signer certificate's RSA key,
  // the hash from SignatureMethod: 1 valid, 0 not, negative when it cannot be checked.
  int32_t VerifySignatureValue();
  // The check with the given certificate (DER) and hash type code (0 SHA-1, 1 SHA-256, 2 SHA-384,
  // 3 SHA-512).
  int32_t VerifySignedInfo(std::vector<unsigned char> certificate, int32_t hashType);
  // RSA PKCS#1 v1.5 over data with the certificate's key; the signature most significant byte
  // first. 1, 0 or -21 to -25.
  static int32_t VerifyRsaSignature(const unsigned char* certificate, int32_t certificateLength,
                                    const unsigned char* data, int32_t dataLength,
                                    const unsigned char* signature, int32_t signatureLength,
                                    int32_t hashType);
  // Digests the element that uri ("#" and an Id) names and compares it with expectedDigest (the
  // hash chosen by its length); for the signed properties also checks the certificate they name
  // and answers their policy status (kIdReference* and kPolicy* codes).
  // position is the Reference's place in SignedInfo, whose transforms are read; -1 takes the
  // first Reference with that URI. An element that holds the signature, referenced with the
  // enveloped transform, is digested without it (and without what an XPath filter there names).
  int32_t VerifyIdReference(const std::string& uri, std::vector<unsigned char> expectedDigest,
                            const std::string& transformAlgorithm, int32_t position = -1);
  // The same check with the transforms of the given Reference element (one of a Manifest).
  int32_t VerifyIdReferenceAt(const xercesc::DOMNode* reference, const std::string& uri,
                              std::vector<unsigned char> expectedDigest,
                              const std::string& transformAlgorithm);
  // Digests the document without the Signature element (and the elements that an XPath
  // "not(ancestor-or-self::NAME)" names) and compares (kEnveloped* codes). The
  // elements leave the reader's document for good. The document is written as Canonical XML
  // unless canonicalization, the one the Reference's transforms name, is an exclusive one: then
  // by it, with its PrefixList inclusivePrefixes (without comments either way, as an empty URI
  // selects the document).
  int32_t VerifyEnvelopedReference(std::vector<unsigned char> expectedDigest,
                                   const std::string& xpath,
                                   const XmlDsigCanonicalization* canonicalization = nullptr,
                                   const std::string& inclusivePrefixes = {});
  // The same as the reader's last check: its tree is released once the document's text is taken
  // out of it (whatever the outcome), so that no second tree of the document is alive beside it.
  // The reader has no document or signature afterwards.
  int32_t VerifyLastEnvelopedReference(std::vector<unsigned char> expectedDigest,
                                       const std::string& xpath,
                                       const XmlDsigCanonicalization* canonicalization = nullptr,
                                       const std::string& inclusivePrefixes = {});
  // The element an XPath "not(ancestor-or-self::NAME)" filter names: NAME's namespace URI (its
  // prefix read where the filter stands) and local name; not present for any other expression.
  struct EnvelopedFilter {
    bool present = false;
    std::string namespaceUri;
    std::string localName;
  };
  // The text the enveloped check digests from documentText, the serialised tree of a document
  // without its signature: Canonical XML with the declarations where they stand, comments out,
  // processing instructions kept, without the declaration line. False when it does not parse.
  static bool EnvelopedCanonicalText(const std::string& documentText, std::string& textOut);
  // The same text handed to sink a piece at a time as it is written, never held whole. False
  // when it does not parse (sink may have had part of the text then).
  static bool WriteEnvelopedCanonicalText(const std::string& documentText,
                                          const std::function<void(std::string_view)>& sink);
  // The digest DigestLike takes of that text for expected, taken as the text is written: the
  // text is never held whole. Empty when it does not parse, is empty, or no digest of expected's
  // length is implemented.
  static std::vector<unsigned char> EnvelopedCanonicalDigest(
      const std::string& documentText, const std::vector<unsigned char>& expected);
  // Reads the filter of the XPath text; call it while the signature is still in the document.
  // False when the filter's prefix is bound to nothing there.
  bool ResolveEnvelopedFilter(const std::string& xpath, EnvelopedFilter& filter) const;
  // Whether node is an element the filter names.
  static bool FilterNames(const EnvelopedFilter& filter, const xercesc::DOMNode* node);
  // The elements below top that the filter names, in document order, none below another.
  static std::vector<xercesc::DOMNode*> FilteredBelow(const EnvelopedFilter& filter,
                                                      xercesc::DOMNode* top);
  // Takes out of the reader's document every element the filter names, at any depth, with what
  // lies below it, as the enveloped check leaves them out of its digest. False, with nothing
  // taken, when the filter names the document element itself.
  bool RemoveFilteredElements(const EnvelopedFilter& filter);
  // What the transforms of one Reference ask for, as far as a reference by Id carries them out
  // on the tree (KZ4XMLSignatureIdTransforms.cpp).
  struct IdTransforms {
    bool enveloped = false;  // the enveloped-signature transform
    bool base64 = false;     // the base64 transform: the element's text is decoded
    bool filtered = false;   // an XPath transform, its text in xpath
    std::string xpath;
    const XmlDsigCanonicalization* canonicalization = nullptr;  // the last one named
    std::string inclusivePrefixes;  // its InclusiveNamespaces PrefixList
    // False when a transform is neither of these, an XPath is not the one filter form, there are
    // two XPath transforms, or anything follows a canonicalisation.
    bool exact = true;
  };
  // The Reference at position of the first SignedInfo when its URI is uri (any position below 0:
  // the first whose URI is uri); null when there is none.
  const xercesc::DOMNode* ReferenceElement(int32_t position, const std::string& uri) const;
  // The Reference whose transforms say how the element uri names is digested: the first of
  // SignedInfo with that URI, or else the first entry with it of the Manifests SignedInfo names
  // (through Manifests they name too); null when there is none.
  const xercesc::DOMNode* NamingReference(const std::string& uri) const;
  static IdTransforms TransformsOf(const xercesc::DOMNode* reference);
  // Whether element lies above the selected Signature element.
  bool HoldsSignature(const xercesc::DOMNode* element) const;
  // The canonical text of element, which holds the signature, referenced with the enveloped
  // transform: its nodes without the signature and without the elements the filter names,
  // canonicalised as the transforms say (Canonical XML 1.0 by default), without comments. 0, or
  // kIdReferenceEmptyText when the transforms cannot be carried out exactly. The tree is as it
  // was afterwards.
  int32_t EnvelopingElementText(const xercesc::DOMNode* element, const IdTransforms& transforms,
                                std::string& textOut);
  // The exclusive canonical text of element by the transforms' exclusive canonicalisation and
  // PrefixList, without comments; false when the transforms name no exclusive canonicalisation
  // alone (an enveloped transform counts only for an element that holds the signature or lies
  // within it) or it cannot be written.
  bool ExclusiveElementText(const xercesc::DOMNode* element, const IdTransforms& transforms,
                            std::string& textOut) const;
  // --- end of checks ---

  // Ends the reader's tree early: no document, no signature selected.
  void ReleaseDocument();
  // Reads the Id attributes of the reader's document once (IdIndex), so that each reference's
  // lookup and uniqueness count answer without a walk of the whole document; any change the
  // reader makes to its tree lets them go. The answers are the same either way. Once is enough.
  void IndexIds();
  // For a reader kept over several verifications of one text: selects the signature at position
  // as a new reader of that text selects it (the document element's children recognised once).
  // False, with nothing changed, when a check has changed the tree since it was read.
  bool Reselect(int32_t position);
  // Whether the document element has more than one child named Signature: a batch whose
  // signatures are verified one by one, for which a reader is worth keeping.
  bool HoldsSeveralSignatureElements() const;
  // Whether the reader holds its tree as it was parsed: no check has taken anything out of it.
  bool TreeUnchanged() const { return !treeChanged && xmlObject.getDocument() != nullptr; }

  // Read and written by the engine's members directly.
  int32_t signatureKind = kSignatureKindNone;
  int32_t inSignatureList = 0;  // 1: the signature was found among the document element's children
  std::vector<CanonicalMark>* replacementList = nullptr;  // borrowed, never freed here

 private:
  // The enveloped check in two halves: the signature (and what the filter names) taken out of the
  // reader's document and the document written out (kEnvelopedMatches when written, else its
  // failure), then the written text digested and compared, which needs no tree of the reader.
  // With an exclusive canonicalization the text is its canonical form, written from the tree.
  int32_t TakeEnvelopedDocumentText(const std::string& xpath,
                                    const XmlDsigCanonicalization* exclusive,
                                    const std::string& inclusivePrefixes,
                                    std::string& serialisedOut);
  int32_t CompareEnvelopedText(std::string serialised,
                               const std::vector<unsigned char>& expectedDigest);
  // The digest of the exclusive canonical text, the engine's marks put back, compared.
  int32_t CompareExclusiveEnvelopedText(std::string canonical,
                                        const std::vector<unsigned char>& expectedDigest) const;

  // Lets the Id index and the directory go (the tree is about to change or to go).
  void ForgetIds();
  // Called before the reader changes its tree: what was read from it goes.
  void TreeChanges();
  // The recognised signatures among the document element's children (or the document element
  // itself), in order, as SignatureAtPosition meets them.
  struct Candidate {
    xercesc::DOMNode* node = nullptr;
    int32_t kind = kSignatureKindNone;
    std::string dsPrefix;
    std::string xadesPrefix;
  };
  struct Candidates {
    bool read = false;
    bool rootIsSignature = false;
    bool amongChildren = false;
    std::vector<Candidate> signatures;
  };
  void ReadCandidates();
  // The selected signature's SignedInfo References, read once, while the Id index stands (the
  // tree as it was read); null otherwise, when each lookup walks SignedInfo.
  const kz4::xades::SignedInfoDirectory* Directory() const;

  std::string dsPrefix;
  std::string xadesPrefix;
  xercesc::DOMDocument* document = nullptr;   // owned by xmlObject
  xercesc::DOMNode* signatureNode = nullptr;  // owned by the document
  KZ4XMLObject xmlObject;
  int32_t wantedIndex = 0;
  std::shared_ptr<const kz4::xades::IdIndex> idIndex;  // attached to document while it lives
  mutable std::unique_ptr<kz4::xades::SignedInfoDirectory> directory;
  bool treeChanged = false;  // since it was parsed
  Candidates candidates;     // read by Reselect
};
