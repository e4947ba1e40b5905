// The named steps of verifying one signature: the signature value, each reference, the coverage
// of qualifying properties and the enveloped references. Each step reads through the signature
// reader and answers a typed failure; none touches an error record. The verifying member runs
// them in order and records the first failure with its code and text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

class KZ4XMLSignature;
struct XmlDsigCanonicalization;

namespace kz4::xades::verification {

// The words every unsupported-algorithm refusal carries, before what it names.
inline constexpr char kUnsupportedText[] = "nieobsługiwany algorytm (unsupported algorithm)";

// Every way a verification fails; the verifying member gives each its code and text.
enum class VerifyFailureKind {
  kNoSignature,              // no signature document, or a negative index
  kDocumentUnread,           // the signature document could not be read
  kNotASignature,            // no signature the engine can work with at the index
  kSignatureBelowContainer,  // none at the index, one only below a container element
  kNoSignerCertificate,      // KeyInfo gives no certificate of the signer
  kSignerAmbiguous,          // KeyInfo names no single signer
  kValueAlgorithm,           // the signature or canonicalisation method is not implemented
  kValueWrong,               // the signature value does not verify
  kReferenceAlgorithm,       // a digest or transform is not implemented (detail: its URI)
  kReferenceDigestLength,    // a digest value has not the length of its DigestMethod
  kReferenceIdRepeated,      // a reference's Id is not unique
  kReferenceUnreadable,      // a Reference cannot be read
  kReferenceWithoutUri,      // a Reference names no URI: its data is the caller's to give
  kIdDigestDiffers,          // a same-document reference's digest differs
  kIdOtherSigner,            // the signed properties name another certificate (detail: how)
  kIdRepeated,               // the Id a same-document reference names is not unique
  kIdForeignProperties,      // the signed properties stand outside this signature
  kIdUnreadable,             // a same-document reference cannot be read
  kOutsideDigestDiffers,     // a registered outside document's digest differs
  kOutsideUnreadable,        // an outside document cannot be read or its digest differs
  kManifestDiffers,          // a reference of a signed Manifest: its digest differs
  kManifestUnreadable,       // a reference of a signed Manifest cannot be read or checked
  kPropertiesNotCovered,     // qualifying properties that no reference covers
  kEnvelopedDiffers,         // the enveloped document's digest differs
  kEnvelopedUnreadable,      // the enveloped document cannot be read
};

struct VerifyFailure {
  VerifyFailureKind kind;
  std::string subject;  // the reference: its URI, or "Reference <position>"
  std::string detail;   // the URI refused, or the mismatching element
  // For a digest that differs: the name of the Reference's own digest algorithm.
  std::string digestName = "SHA-1";
};

// The code and the error text of a failure.
struct VerifyFailureRecord {
  uint32_t code;
  std::string text;
};
VerifyFailureRecord RecordOf(const VerifyFailure& failure);

// Why the reader selected no signature: none the engine can work with at the index, or one
// standing below a container element, where verification does not read signatures.
VerifyFailure NoSelectionFailure(KZ4XMLSignature& reader);

// The signature value, checked with the signer's certificate.
std::optional<VerifyFailure> CheckValue(KZ4XMLSignature& reader);

// The signature is a Signature element of XML-DSig. Recognition goes by structure, but what the
// enveloped transform leaves out of the digest is the signature element: an element of another
// name holding a signature's parts would leave out content that nobody signed.
std::optional<VerifyFailure> CheckSignatureElement(const KZ4XMLSignature& reader);

// A reference of the enveloped kind, checked once everything else holds.
struct EnvelopedReference {
  std::vector<unsigned char> digest;
  std::string xpath;
  // The canonicalisation its transforms name (null for none) and its PrefixList.
  const XmlDsigCanonicalization* canonicalization = nullptr;
  std::string inclusivePrefixes;
};
// The check of a reference to a document outside the signature (its Reference element, whose
// transforms take the document's octets to what is digested, its URI and digest). A reference
// with a transform that is not carried out over an outside document never reaches it: it is
// refused as an algorithm the verifier does not carry out.
// Its failure names the URI as its subject, and in its detail why a document was not read.
using OutsideCheck = std::function<std::optional<VerifyFailure>(
    const xercesc::DOMNode* reference, const std::string& uri,
    const std::vector<unsigned char>& digest)>;
// Every reference of SignedInfo: same-document references and outside documents are checked
// here (policyResult takes the policy outcome the signed properties give), enveloped ones are
// collected for CheckEnveloped. An outside document that cannot be read (kOutsideUnreadable) is
// told only when no later reference fails otherwise; the enveloped ones are then all collected.
std::optional<VerifyFailure> CheckReferences(KZ4XMLSignature& reader,
                                             const OutsideCheck& checkOutside,
                                             std::vector<EnvelopedReference>& enveloped,
                                             int32_t& policyResult);

// Every Reference of the XML-DSig Manifest that the same-document uri names, once the reference
// to it has held: each digest over what it names (same-document elements, outside documents
// through checkOutside), and the Manifests they name in turn. Nothing when uri names no Manifest.
// A signature whose value and references hold while an entry of its Manifest does not is told
// apart by the failure kinds of the Manifest.
std::optional<VerifyFailure> CheckManifest(KZ4XMLSignature& reader, const std::string& uri,
                                           const OutsideCheck& checkOutside);
// Whether a same-document Reference of SignedInfo names a Manifest: CheckManifests has work.
bool NamesManifest(KZ4XMLSignature& reader);
// CheckManifest for each Manifest a Reference of SignedInfo names, on a reader of its own over
// signature index of document: run once the signature's own checks hold (and their reader is
// done), so that a failure here means the signature holds and an entry of its Manifest does not.
std::optional<VerifyFailure> CheckManifests(const std::string& document, int32_t index,
                                            const OutsideCheck& checkOutside);

// Whether the content a same-document uri ("" or "#" and an Id) of signature index of document
// points to is covered by a reference that holds: a Reference of SignedInfo names it and its
// digest holds, or a Reference of a Manifest that a holding reference names does and its digest
// holds; and the signature value over them verifies. reader is that signature's reader.
enum class Coverage {
  kCovered,
  kNotCovered,
  kManifestEntryDiffers,  // the Manifest's entry naming it: its digest differs
  kReferenceDiffers,      // the Reference of SignedInfo naming it: its digest differs
  kReferenceUnchecked,    // that Reference cannot be checked or does not hold otherwise
  kValueWrong,            // the references hold, the signature value does not verify
};
Coverage CoverageOf(KZ4XMLSignature& reader, const std::string& document, int32_t index,
                    const std::string& uri);

// Qualifying properties that no reference covers were never signed: such a signature must not
// pass as the XAdES signature it looks like, nor lend them to the getters.
std::optional<VerifyFailure> CheckCoverage(KZ4XMLSignature& reader);

// A Reference of the signature (or of a Manifest in it) whose "#" Id names one of the document's
// DeclaredOnlyIds: readers that follow the DTD take another element for it than the Id carrier.
std::optional<VerifyFailure> CheckDeclaredIds(const KZ4XMLSignature& reader,
                                              const std::vector<std::string>& declaredOnly);

// Each enveloped reference over signature index of the document, each with its own reader.
std::optional<VerifyFailure> CheckEnveloped(const std::string& document, int32_t index,
                                            std::span<const EnvelopedReference> enveloped);
// The same, given reader (the reader of signature index of that document, done with every other
// check): a single reference is checked on it, and no other tree of the document is parsed for
// it; several are checked each on a reader of its own once reader's tree is released. Either way
// reader has no document afterwards.
std::optional<VerifyFailure> CheckEnveloped(const std::string& document, int32_t index,
                                            std::span<const EnvelopedReference> enveloped,
                                            KZ4XMLSignature& reader);

}  // namespace kz4::xades::verification
