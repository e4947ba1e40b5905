/*
 * Runs the separate checks of a signature verification and reports each failed one as a
 * VerifyFailure, which RecordOf turns into an error code and text; an empty optional means the
 * step passed. CheckReferences walks SignedInfo and judges "#" and outside references on the spot,
 * but only collects those with an empty URI. CheckEnveloped digests these afterwards, because that
 * check uses up the tree of the reader it runs on. Manifests are followed recursively, with a
 * depth limit, both when their entries are checked and when CoverageOf asks whether a given URI is
 * signed. CoverageOf reuses the value and enveloped checks, so an element counts as covered only
 * if the signature itself holds.
 */
#include "VerificationSteps.h"

#include <array>
#include <utility>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "XmlText.h"
#include "XmlUris.h"
#include "common/KZ4XAdESCodes.h"
#include "common/XmlDsigAlgorithms.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "verification/OutsideReferenceOctets.h"

namespace kz4::xades::verification {

namespace {

// The answer of VerifyLastEnvelopedReference that means the digest differs. CheckEnvelopedOn takes
// zero as a pass and every other value as a document that could not be read.
constexpr int32_t kEnvelopedMismatch = 25;

// What a same-document reference's check answers, as a failure; none for a pass.
std::optional<VerifyFailure> IdReferenceFailure(const std::string& uri, int32_t checked) {
  // The named codes come first because each has its own kind; whatever negative value is left
  // becomes kIdUnreadable. Zero and positive values pass, and CheckReferences keeps a positive one
  // as the policy status.
  switch (checked) {
    case kIdReferenceDigestMismatch:
      // digestName stays empty here because this function never sees the digest. CheckReferences
      // fills it in before it returns the failure.
      return VerifyFailure{VerifyFailureKind::kIdDigestDiffers, uri, {}};
    // A valid value made with another certificate than the signed properties name is someone
    // else's signature over this signer's properties.
    case kIdReferenceCertificateMismatch:
      return VerifyFailure{VerifyFailureKind::kIdOtherSigner, uri,
                           "CertDigest wskazuje inny certyfikat"};
    case kIdReferenceIssuerMismatch:
      return VerifyFailure{VerifyFailureKind::kIdOtherSigner, uri,
                           "X509IssuerName wskazuje innego wystawcę"};
    case kIdReferenceSerialMismatch:
      return VerifyFailure{VerifyFailureKind::kIdOtherSigner, uri,
                           "X509SerialNumber wskazuje inny numer seryjny"};
    case kIdReferenceIssuerSerialV2Mismatch:
      return VerifyFailure{VerifyFailureKind::kIdOtherSigner, uri,
                           "IssuerSerialV2 wskazuje innego wystawcę lub inny numer seryjny"};
    case kIdReferenceRepeated:
      return VerifyFailure{VerifyFailureKind::kIdRepeated, uri, {}};
    case kIdReferenceForeignProperties:
      return VerifyFailure{VerifyFailureKind::kIdForeignProperties, uri, {}};
    default:
      break;
  }
  if (checked < 0) {
    return VerifyFailure{VerifyFailureKind::kIdUnreadable, uri, {}};
  }
  return std::nullopt;
}

// What reading Reference k answers, as a failure; none for a reference that was read.
std::optional<VerifyFailure> ReadFailure(int32_t k, int32_t read, const std::string& uri,
                                         const std::string& transform) {
  // Positions count from 0, so the first Reference is told as "Reference 0". The position is the
  // subject where the URI may be missing or is not what was refused.
  const std::string position = "Reference " + std::to_string(k);
  if (read == kReferenceUnsupportedAlgorithm) {
    return VerifyFailure{VerifyFailureKind::kReferenceAlgorithm, position,
                         RefusedAlgorithmName(transform)};
  }
  if (read == kReferenceDigestLength) {
    return VerifyFailure{VerifyFailureKind::kReferenceDigestLength, position, {}};
  }
  if (read == kReferenceIdRepeated) {
    return VerifyFailure{VerifyFailureKind::kReferenceIdRepeated, uri, {}};
  }
  if (read == kReferenceNoUri) {
    return VerifyFailure{VerifyFailureKind::kReferenceWithoutUri, position, {}};
  }
  // Catches the negative codes not named above. The end of the list, kReferenceNotFound, has no
  // case of its own here, so the caller has to test for it before calling.
  if (read < 0) {
    return VerifyFailure{VerifyFailureKind::kReferenceUnreadable, uri, {}};
  }
  return std::nullopt;
}

// Gives an empty string for a null node and, as getAttribute does, for an element without the
// attribute. The cast is unchecked, so a node that is not null must be an element.
std::string AlgorithmAttribute(const xercesc::DOMNode* method) {
  return method == nullptr
             ? std::string()
             : kz4::xml::FromXml(static_cast<const xercesc::DOMElement*>(method)->getAttribute(
                   kz4::xml::ToXml("Algorithm").c_str()));
}

// The method of SignedInfo that the value check refused, named for the failure text: the
// SignatureMethod when the verifier does not implement it, else the CanonicalizationMethod.
VerifyFailure RefusedValueMethod(const KZ4XMLSignature& reader) {
  const xercesc::DOMNode* signedInfo = FirstChildNamed(reader.GetSignatureNode(), "SignedInfo");
  const std::string signatureMethod =
      AlgorithmAttribute(FirstChildNamed(signedInfo, "SignatureMethod"));
  // Works by elimination: a SignatureMethod whose digest is known cannot be the cause, so the
  // CanonicalizationMethod is named instead. This holds only after VerifySignatureValue answered
  // kValueUnsupportedAlgorithm, so call it for no other result.
  if (DigestOfSignatureUri(signatureMethod) == nullptr) {
    return {VerifyFailureKind::kValueAlgorithm, "SignatureMethod",
            RefusedAlgorithmName(signatureMethod)};
  }
  return {VerifyFailureKind::kValueAlgorithm, "CanonicalizationMethod",
          RefusedAlgorithmName(
              AlgorithmAttribute(FirstChildNamed(signedInfo, "CanonicalizationMethod")))};
}

// A reference to an outside document whose transforms cannot be carried out over it, as the
// refusal of that transform; none when they can.
std::optional<VerifyFailure> OutsideTransformFailure(const xercesc::DOMNode* reference,
                                                     const std::string& subject) {
  const xercesc::DOMNode* refused = TransformNotOnOutsideDocument(reference);
  if (refused == nullptr) {
    return std::nullopt;
  }
  return VerifyFailure{VerifyFailureKind::kReferenceAlgorithm, subject,
                       RefusedAlgorithmName(AlgorithmAttribute(refused))};
}

}  // namespace

// Several kinds share one code, and the text tells them apart. A differing digest gives
// KZ4ER_XADES_DIGEST_DIFFERS for a "#" reference (4), an outside document (6) and the enclosing
// document (8). The texts are joined from subject, detail and digestName as they stand, so a field
// left empty leaves a gap in the sentence.
VerifyFailureRecord RecordOf(const VerifyFailure& failure) {
  const std::string& subject = failure.subject;
  switch (failure.kind) {
    case VerifyFailureKind::kNoSignature:
      return {KZ4ER_XADES_NOT_FOUND, "Podpis nie został wykryty(1)"};
    case VerifyFailureKind::kDocumentUnread:
      return {KZ4ER_XADES_DOCUMENT_UNREAD, "Błąd odczytu dokumentu z podpisem(1)"};
    case VerifyFailureKind::kNotASignature:
      return {KZ4ER_XADES_NO_REFERENCE, "Błąd odczytu dokumentu z podpisem (2)"};
    case VerifyFailureKind::kSignatureBelowContainer:
      return {KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER,
              "Signature - podpis stoi poniżej elementu-kontenera, a weryfikacja odczytuje tylko "
              "podpis będący elementem głównym dokumentu lub jego dzieckiem (signature below a "
              "container element is not read) (14)"};
    case VerifyFailureKind::kNoSignerCertificate:
      return {KZ4ER_XADES_NO_SIGNER_CERTIFICATE,
              "KeyInfo - brak certyfikatu podpisującego: podpis nie podaje w X509Data "
              "certyfikatu, którym można sprawdzić jego wartość (signer's certificate missing) "
              "(15)"};
    case VerifyFailureKind::kSignerAmbiguous:
      return {KZ4ER_XADES_OTHER_SIGNER,
              "KeyInfo - nie można jednoznacznie wskazać certyfikatu podpisującego: "
              "KeyInfo podaje kilka certyfikatów, z których żaden nie jest wskazany w "
              "SigningCertificate ani nie jest jedynym, który nie wystawił innego (13)"};
    case VerifyFailureKind::kValueAlgorithm:
      // RefusedValueMethod always sets the subject to one of the two methods; the joint name
      // serves a failure built without one.
      return {KZ4ER_XADES_UNSUPPORTED_ALGORITHM,
              (subject.empty() ? std::string("SignatureMethod/CanonicalizationMethod") : subject) +
                  " - " + kUnsupportedText + ": " + failure.detail + " (20)"};
    case VerifyFailureKind::kValueWrong:
      return {KZ4ER_XADES_BAD_SIGNATURE_VALUE, "Podpis jest niepoprawny (3)"};
    case VerifyFailureKind::kReferenceAlgorithm:
      return {KZ4ER_XADES_UNSUPPORTED_ALGORITHM,
              subject + " - " + kUnsupportedText + ": " + failure.detail + " (21)"};
    case VerifyFailureKind::kReferenceDigestLength:
      return {KZ4ER_XADES_UNSUPPORTED_ALGORITHM,
              subject + " - " + kUnsupportedText +
                  ": DigestValue does not have the length of its DigestMethod (22)"};
    case VerifyFailureKind::kReferenceIdRepeated:
    case VerifyFailureKind::kIdRepeated:
      return {KZ4ER_XADES_BAD_REFERENCE, subject + " - " + kRepeatedIdText};
    case VerifyFailureKind::kReferenceUnreadable:
      return {KZ4ER_XADES_BAD_REFERENCE, "Bad reference block"};
    case VerifyFailureKind::kReferenceWithoutUri:
      return {KZ4ER_XADES_BAD_REFERENCE,
              subject +
                  " - Reference without URI: the signature does not say where its data is; the "
                  "content must be given by the caller, which this verification does not take "
                  "(25)"};
    case VerifyFailureKind::kIdDigestDiffers:
      return {KZ4ER_XADES_DIGEST_DIFFERS,
              subject + " - wartość skrótu " + failure.digestName + " jest niepoprawna (4)"};
    case VerifyFailureKind::kIdOtherSigner:
      return {KZ4ER_XADES_OTHER_SIGNER,
              subject +
                  " - certyfikat, którym złożono podpis, nie jest certyfikatem "
                  "wskazanym w podpisanych właściwościach: " +
                  failure.detail + " (10)"};
    case VerifyFailureKind::kIdForeignProperties:
      return {KZ4ER_XADES_BAD_REFERENCE,
              subject + " - podpisane właściwości leżą poza tym podpisem (11)"};
    case VerifyFailureKind::kIdUnreadable:
      return {KZ4ER_XADES_BAD_REFERENCE, subject + " - błąd odczytu dokumentu (5)"};
    // The full stop is added only when a detail follows, so an empty detail ends the text at
    // "(6)". No space is put in between, so the detail must bring its own.
    case VerifyFailureKind::kOutsideDigestDiffers:
      return {KZ4ER_XADES_DIGEST_DIFFERS, subject + " wartość skrótu " + failure.digestName +
                                              " jest niepoprawna (6)" +
                                              (failure.detail.empty() ? "" : ".") +
                                              failure.detail};
    case VerifyFailureKind::kOutsideUnreadable:
      return {KZ4ER_XADES_BAD_REFERENCE,
              subject + KZ4_OUTSIDE_UNREADABLE_TEXT + (failure.detail.empty() ? "" : ".") +
                  failure.detail};
    case VerifyFailureKind::kManifestDiffers:
      return {KZ4ER_XADES_MANIFEST_REFERENCE,
              subject +
                  " - ds:Manifest: wartość skrótu jest niepoprawna (manifest reference digest "
                  "differs) (23)"};
    case VerifyFailureKind::kManifestUnreadable:
      return {KZ4ER_XADES_MANIFEST_REFERENCE,
              subject +
                  " - ds:Manifest: błąd odczytu dokumentu (manifest reference cannot be read or "
                  "checked) (24)"};
    case VerifyFailureKind::kPropertiesNotCovered:
      return {KZ4ER_XADES_BAD_REFERENCE,
              "QualifyingProperties - podpisane właściwości nie są objęte żadną "
              "referencją (12)"};
    case VerifyFailureKind::kEnvelopedDiffers:
      return {KZ4ER_XADES_DIGEST_DIFFERS,
              "Wartość skrótu " + failure.digestName +
                  " dokumentu do której został dołączony podpis (enveloped-signature) (8)"};
    case VerifyFailureKind::kEnvelopedUnreadable:
      return {KZ4ER_XADES_BAD_REFERENCE, "Enveloped-signature read error (9)"};
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point at a
  // kind added without a record. Such a value would end here with the general reference error.
  return {KZ4ER_XADES_BAD_REFERENCE, "Bad reference block"};
}

// Tells apart two reasons for having no signature to judge: one that stands below a container
// element, which gets its own code and an explaining text, and everything else, which reads as a
// document without a usable signature.
VerifyFailure NoSelectionFailure(KZ4XMLSignature& reader) {
  return {reader.SignatureBelowContainer() ? VerifyFailureKind::kSignatureBelowContainer
                                           : VerifyFailureKind::kNotASignature,
          {},
          {}};
}

// Only a positive result passes. Zero counts as a wrong value, unlike the "#" reference checks,
// where zero is a pass, so the two tests must not be swapped.
std::optional<VerifyFailure> CheckValue(KZ4XMLSignature& reader) {
  const int32_t value = reader.VerifySignatureValue();
  if (value == kValueSignerAmbiguous) {
    return VerifyFailure{VerifyFailureKind::kSignerAmbiguous, {}, {}};
  }
  // A certificate that cannot be used is told the same way as a missing one: in both cases nothing
  // is there to check the value with.
  if (value == kValueNoCertificate || value == kValueBadCertificate) {
    return VerifyFailure{VerifyFailureKind::kNoSignerCertificate, {}, {}};
  }
  if (value == kValueUnsupportedAlgorithm) {
    return RefusedValueMethod(reader);
  }
  // Has to stay behind the tests above, or a result with a more exact reason could be told as a
  // plain wrong value.
  if (value <= 0) {
    return VerifyFailure{VerifyFailureKind::kValueWrong, {}, {}};
  }
  return std::nullopt;
}

// Compares the local name and the namespace, so the prefix does not matter: "ds:Signature" and
// "Signature" both pass when bound to the XML signature namespace. Both strings can be null in the
// DOM, for instance for a node without a namespace, so they are tested before they are converted.
std::optional<VerifyFailure> CheckSignatureElement(const KZ4XMLSignature& reader) {
  const xercesc::DOMNode* signature = reader.GetSignatureNode();
  const XMLCh* localName = signature == nullptr ? nullptr : signature->getLocalName();
  const XMLCh* namespaceUri = signature == nullptr ? nullptr : signature->getNamespaceURI();
  if (localName == nullptr || namespaceUri == nullptr ||
      kz4::xml::FromXml(localName) != "Signature" ||
      kz4::xml::FromXml(namespaceUri) != kz4::uri::kXmlDsig) {
    return VerifyFailure{VerifyFailureKind::kNotASignature, {}, {}};
  }
  return std::nullopt;
}

// Refuses the signature as soon as one Reference names an Id from declaredOnly. The failure uses
// kIdRepeated, so the user gets the same code and text as for an Id that occurs twice.
std::optional<VerifyFailure> CheckDeclaredIds(const KZ4XMLSignature& reader,
                                              const std::vector<std::string>& declaredOnly) {
  // With no such Ids the elements need not be searched at all.
  if (declaredOnly.empty()) {
    return std::nullopt;
  }
  for (const xercesc::DOMNode* reference :
       ElementsBelow(reader.GetSignatureNode(), kz4::uri::kXmlDsig, "Reference")) {
    const auto* element = static_cast<const xercesc::DOMElement*>(reference);
    // A Reference without the attribute gives an empty string here, not null.
    const std::string uri = kz4::xml::FromXml(element->getAttribute(kz4::xml::XmlPtr(u"URI")));
    if (NamesDeclaredOnlyId(declaredOnly, uri)) {
      return VerifyFailure{VerifyFailureKind::kIdRepeated, uri, {}};
    }
  }
  return std::nullopt;
}

// Sorts each Reference by its URI: "" is stored in enveloped, "#..." is verified in this tree, and
// the rest goes to checkOutside. A pass is therefore not the whole answer: the caller still has to
// hand enveloped to CheckEnveloped. policyResult is written only when a "#" check gives a positive
// status, so the caller must set its starting value.
std::optional<VerifyFailure> CheckReferences(KZ4XMLSignature& reader,
                                             const OutsideCheck& checkOutside,
                                             std::vector<EnvelopedReference>& enveloped,
                                             int32_t& policyResult) {
  // Every enveloped reference is checked, each over its own transforms. An outside document that
  // cannot be read hides nothing behind it: the references after it are judged too, and the
  // first other failure among them is the one told; without one, the unread document is.
  std::optional<VerifyFailure> unread;
  // The number of References is not known beforehand; the loop ends when the reader has no
  // Reference k or when a failure is returned.
  for (int32_t k = 0;; ++k) {
    std::string uri;
    std::vector<unsigned char> digest;
    std::string xpath;
    std::string transform;
    const int32_t read = reader.GetReferenceData(k, uri, digest, xpath, transform);
    if (read == kReferenceNotFound) {
      // If Reference 0 is an unreadable outside document and Reference 1 has a wrong digest, the
      // failure of Reference 1 has already been returned. If Reference 1 holds, the walk gets here
      // and the failure kept from Reference 0 is told.
      return unread;
    }
    if (std::optional<VerifyFailure> failure = ReadFailure(k, read, uri, transform)) {
      return failure;
    }
    if (uri.empty()) {
      // Written by the canonicalisation its own transforms name, when they name it exactly.
      const KZ4XMLSignature::IdTransforms transforms =
          KZ4XMLSignature::TransformsOf(reader.ReferenceElement(k, uri));
      // digest and xpath may be moved out because both are declared anew on each turn. A null
      // canonicalization records that the transforms do not name one exactly.
      enveloped.push_back({std::move(digest), std::move(xpath),
                           transforms.exact ? transforms.canonicalization : nullptr,
                           transforms.inclusivePrefixes});
      continue;
    }
    // Reading the first character is possible because an empty URI has already left through the
    // branch above.
    if (uri[0] == '#') {
      const int32_t checked = reader.VerifyIdReference(uri, digest, transform, k);
      if (std::optional<VerifyFailure> failure = IdReferenceFailure(uri, checked)) {
        // The name is worked out from the size of the digest in bytes alone, since the digest's
        // algorithm is not among the values read here.
        failure->digestName = DigestNameOfLength(digest.size());
        return failure;
      }
      // Zero leaves the earlier status in place, while a later positive status replaces an earlier
      // one.
      if (checked > 0) {
        policyResult = checked;
      }
      continue;
    }
    // The transforms are looked at before the document is fetched, so one that cannot be applied
    // is told as an unsupported algorithm and not as a digest that differs.
    const xercesc::DOMNode* element = reader.ReferenceElement(k, uri);
    if (std::optional<VerifyFailure> failure =
            OutsideTransformFailure(element, "Reference " + std::to_string(k))) {
      return failure;
    }
    if (std::optional<VerifyFailure> failed = checkOutside(element, uri, digest)) {
      failed->digestName = DigestNameOfLength(digest.size());
      if (failed->kind != VerifyFailureKind::kOutsideUnreadable) {
        return failed;
      }
      // Only the first unread document is kept; later ones are dropped so that the message names
      // the earliest.
      if (!unread) {
        unread = std::move(failed);
      }
    }
  }
}

namespace {

// Manifests naming Manifests: deeper than any signer writes, and never a loop.
constexpr int kManifestDepth = 8;

// One Reference as the reader reads it, with the element it was read from.
struct ReferenceRead {
  // Set for Manifest entries only. References of SignedInfo leave it null and are found again by
  // their position.
  const xercesc::DOMNode* element = nullptr;
  // Counts from 0. For SignedInfo it is the index handed back to the reader, so it must match the
  // order of GetReferenceData; for a Manifest entry it serves only the failure text.
  int32_t position = 0;
  // A negative value means the entry was not read properly, and its other fields should not be
  // relied on.
  int32_t read = kReferenceNotFound;
  std::string uri;
  std::vector<unsigned char> digest;
  std::string xpath;
  std::string transform;
};

// References that failed to read are kept with their code, not skipped, so users of the list have
// to test read before they use the uri.
std::vector<ReferenceRead> SignedInfoReferences(KZ4XMLSignature& reader) {
  std::vector<ReferenceRead> references;
  for (int32_t k = 0;; ++k) {
    ReferenceRead reference;
    reference.position = k;
    reference.read = reader.GetReferenceData(k, reference.uri, reference.digest, reference.xpath,
                                             reference.transform);
    // Both codes must end the loop, which has no other exit: one says the list is over, the other
    // that there is no signature to read from.
    if (reference.read == kReferenceNotFound || reference.read == kReferenceNoSignature) {
      return references;
    }
    references.push_back(std::move(reference));
  }
}

std::vector<ReferenceRead> ManifestEntries(KZ4XMLSignature& reader,
                                           const xercesc::DOMNode* manifest) {
  std::vector<ReferenceRead> entries;
  for (const xercesc::DOMNode* element : KZ4XMLSignature::ManifestReferences(manifest)) {
    ReferenceRead entry;
    entry.element = element;
    // Taken before the entry is added, so the first one gets position 0. Unreadable entries are
    // added too and therefore do not shift the numbers of those behind them.
    entry.position = static_cast<int32_t>(entries.size());
    entry.read =
        reader.ReadReferenceElement(element, entry.uri, entry.digest, entry.xpath, entry.transform);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A reference that could not be read answers false without its uri being looked up.
bool NamesManifest(KZ4XMLSignature& reader, const ReferenceRead& reference) {
  return reference.read >= 0 && reader.ManifestNamed(reference.uri) != nullptr;
}

// Declared ahead because it and CheckManifestEntry call each other: a Manifest checks its entries,
// and an entry may name a further Manifest.
std::optional<VerifyFailure> CheckManifestAt(KZ4XMLSignature& reader, const std::string& uri,
                                             const OutsideCheck& checkOutside, int depth);

// One Reference of the Manifest that manifestUri names.
std::optional<VerifyFailure> CheckManifestEntry(KZ4XMLSignature& reader,
                                                const std::string& manifestUri,
                                                const ReferenceRead& entry,
                                                const OutsideCheck& checkOutside, int depth) {
  // An entry without a URI is described by its place: the third entry of the Manifest "#m1"
  // becomes "ds:Manifest #m1 Reference 2". Any other entry is told by its own URI.
  const std::string subject = entry.uri.empty() ? "ds:Manifest " + manifestUri + " Reference " +
                                                      std::to_string(entry.position)
                                                : entry.uri;
  if (entry.read == kReferenceUnsupportedAlgorithm) {
    return VerifyFailure{VerifyFailureKind::kReferenceAlgorithm, subject, entry.transform};
  }
  if (entry.read == kReferenceDigestLength) {
    return VerifyFailure{VerifyFailureKind::kReferenceDigestLength, subject, {}};
  }
  if (entry.read == kReferenceIdRepeated) {
    return VerifyFailure{VerifyFailureKind::kReferenceIdRepeated, subject, {}};
  }
  // The document around the signature is not checked for a Manifest: such an entry stays
  // unconfirmed, never valid.
  if (entry.read < 0 || entry.uri.empty()) {
    return VerifyFailure{VerifyFailureKind::kManifestUnreadable, subject, {}};
  }
  if (entry.uri[0] != '#') {
    if (std::optional<VerifyFailure> failure = OutsideTransformFailure(entry.element, subject)) {
      return failure;
    }
    const std::optional<VerifyFailure> failed =
        checkOutside(entry.element, entry.uri, entry.digest);
    if (!failed) {
      return std::nullopt;
    }
    // Only a differing digest keeps its meaning; every other outside failure becomes an unreadable
    // entry. Detail and digest name are dropped, as the Manifest texts use neither. Unlike in
    // CheckReferences, an unreadable outside document is returned at once and the entries after it
    // are not judged.
    return VerifyFailure{failed->kind == VerifyFailureKind::kOutsideDigestDiffers
                             ? VerifyFailureKind::kManifestDiffers
                             : VerifyFailureKind::kManifestUnreadable,
                         subject,
                         {}};
  }
  const int32_t checked =
      reader.VerifyIdReferenceAt(entry.element, entry.uri, entry.digest, entry.transform);
  // These codes are translated before IdReferenceFailure sees them, so that the message speaks of
  // the Manifest. The remaining ones, such as a signer mismatch, keep the kinds used for
  // SignedInfo.
  if (checked == kIdReferenceDigestMismatch) {
    return VerifyFailure{VerifyFailureKind::kManifestDiffers, subject, {}};
  }
  if (checked == kIdReferenceNotFound || checked == kIdReferenceEmptyText) {
    return VerifyFailure{VerifyFailureKind::kManifestUnreadable, subject, {}};
  }
  if (std::optional<VerifyFailure> failure = IdReferenceFailure(entry.uri, checked)) {
    return failure;
  }
  // The entry's own digest holds at this point, so if it names a Manifest, that one's entries are
  // checked next, one level deeper. For an ordinary element the call finds no Manifest and passes.
  return CheckManifestAt(reader, entry.uri, checkOutside, depth + 1);
}

std::optional<VerifyFailure> CheckManifestAt(KZ4XMLSignature& reader, const std::string& uri,
                                             const OutsideCheck& checkOutside, int depth) {
  const xercesc::DOMNode* manifest = reader.ManifestNamed(uri);
  // Tested before the depth, so an ordinary element named from the deepest permitted Manifest
  // still passes.
  if (manifest == nullptr) {
    return std::nullopt;
  }
  // The Manifest named in SignedInfo has depth 0, so depths 0 to 7 are read and a ninth level is
  // refused. This also ends a chain of Manifests that leads back to itself.
  if (depth >= kManifestDepth) {
    return VerifyFailure{VerifyFailureKind::kManifestUnreadable, uri, {}};
  }
  for (const ReferenceRead& entry : ManifestEntries(reader, manifest)) {
    if (std::optional<VerifyFailure> failure =
            CheckManifestEntry(reader, uri, entry, checkOutside, depth)) {
      return failure;
    }
  }
  return std::nullopt;
}

// Whether an entry of the Manifest that manifestUri names (its own reference held) covers uri.
Coverage ManifestCoverage(KZ4XMLSignature& reader, const std::string& manifestUri,
                          const std::string& uri, int depth) {
  const xercesc::DOMNode* manifest = reader.ManifestNamed(manifestUri);
  // Too great a depth is answered as not covered, not as an error: the search simply finds nothing
  // there.
  if (manifest == nullptr || depth >= kManifestDepth) {
    return Coverage::kNotCovered;
  }
  for (const ReferenceRead& entry : ManifestEntries(reader, manifest)) {
    // The comparison is of the exact text, so uri must be written as the entry writes it, with its
    // "#".
    const bool wanted = entry.read >= 0 && entry.uri == uri;
    if (!wanted && !NamesManifest(reader, entry)) {
      continue;
    }
    const bool holds =
        reader.VerifyIdReferenceAt(entry.element, entry.uri, entry.digest, entry.transform) >= 0;
    // The first entry naming uri decides, whether it holds or not; later entries for the same uri
    // are not consulted.
    if (wanted) {
      return holds ? Coverage::kCovered : Coverage::kManifestEntryDiffers;
    }
    // A nested Manifest whose own digest differs is passed over, since its entries are then not
    // vouched for by the signature.
    if (holds) {
      // Any nested answer but kNotCovered ends the search, including an entry found with a
      // differing digest.
      if (const Coverage nested = ManifestCoverage(reader, entry.uri, uri, depth + 1);
          nested != Coverage::kNotCovered) {
        return nested;
      }
    }
  }
  return Coverage::kNotCovered;
}

}  // namespace

// Checks the entries only. Whether the Manifest itself matches the digest in the reference that
// names it must be established separately, as CheckReferences does.
std::optional<VerifyFailure> CheckManifest(KZ4XMLSignature& reader, const std::string& uri,
                                           const OutsideCheck& checkOutside) {
  return CheckManifestAt(reader, uri, checkOutside, 0);
}

// Looks only at what SignedInfo names directly; a Manifest inside another is not searched for, as
// it can be reached only through one found here.
bool NamesManifest(KZ4XMLSignature& reader) {
  for (const ReferenceRead& reference : SignedInfoReferences(reader)) {
    if (NamesManifest(reader, reference)) {
      return true;
    }
  }
  return false;
}

// Reads the text into a reader of its own, so it does not depend on a tree that an earlier step
// may have released. index has to select the same signature as in the other steps.
std::optional<VerifyFailure> CheckManifests(const std::string& document, int32_t index,
                                            const OutsideCheck& checkOutside) {
  KZ4XMLSignature reader(document.c_str(), index);
  reader.IndexIds();
  for (const ReferenceRead& reference : SignedInfoReferences(reader)) {
    if (!NamesManifest(reader, reference)) {
      continue;
    }
    if (std::optional<VerifyFailure> failure = CheckManifest(reader, reference.uri, checkOutside)) {
      return failure;
    }
  }
  return std::nullopt;
}

namespace {

// Whether the References of SignedInfo that name uri hold: "#" ones by their digest over the
// element, an empty one as the enveloped check digests the document.
Coverage SignedInfoReferencesHold(KZ4XMLSignature& reader, const std::string& document,
                                  int32_t index, const std::vector<ReferenceRead>& references,
                                  const std::string& uri) {
  // All references looked at here share one uri, so either all of them are collected as enveloped
  // or none is. For a "#" uri the list stays empty, and the enveloped check after the loop passes
  // at once.
  std::vector<EnvelopedReference> enveloped;
  for (const ReferenceRead& reference : references) {
    if (reference.read < 0 || reference.uri != uri) {
      continue;
    }
    if (uri.empty()) {
      const KZ4XMLSignature::IdTransforms transforms =
          KZ4XMLSignature::TransformsOf(reader.ReferenceElement(reference.position, uri));
      enveloped.push_back({reference.digest, reference.xpath,
                           transforms.exact ? transforms.canonicalization : nullptr,
                           transforms.inclusivePrefixes});
      continue;
    }
    const int32_t checked =
        reader.VerifyIdReference(uri, reference.digest, reference.transform, reference.position);
    // A differing digest is told apart from a reference that could not be checked at all; the
    // first reference that does not hold decides.
    if (checked == kIdReferenceDigestMismatch) {
      return Coverage::kReferenceDiffers;
    }
    if (checked < 0) {
      return Coverage::kReferenceUnchecked;
    }
  }
  // This overload builds its own readers from the text, so the tree of the reader passed in stays
  // whole for the caller.
  if (const std::optional<VerifyFailure> failure = CheckEnveloped(document, index, enveloped)) {
    return failure->kind == VerifyFailureKind::kEnvelopedDiffers ? Coverage::kReferenceDiffers
                                                                 : Coverage::kReferenceUnchecked;
  }
  return Coverage::kCovered;
}

}  // namespace

// Searches first and verifies afterwards: uri is looked for in SignedInfo, then in the Manifests
// it names, and only a uri that was found goes on to the signature value and the digests. A
// reference in SignedInfo takes precedence, so Manifests are then not searched.
Coverage CoverageOf(KZ4XMLSignature& reader, const std::string& document, int32_t index,
                    const std::string& uri) {
  const std::vector<ReferenceRead> references = SignedInfoReferences(reader);
  bool namedInSignedInfo = false;
  for (const ReferenceRead& reference : references) {
    namedInSignedInfo = namedInSignedInfo || (reference.read >= 0 && reference.uri == uri);
  }
  Coverage covered = namedInSignedInfo ? Coverage::kCovered : Coverage::kNotCovered;
  for (const ReferenceRead& reference : references) {
    // The Manifest's own reference must verify before its entries count, which is the condition
    // ManifestCoverage relies on.
    if (namedInSignedInfo || !NamesManifest(reader, reference) ||
        reader.VerifyIdReference(reference.uri, reference.digest, reference.transform,
                                 reference.position) < 0) {
      continue;
    }
    covered = ManifestCoverage(reader, reference.uri, uri, 0);
    // An entry with a differing digest stops the search as well, so it is reported and not hidden
    // by a later Manifest.
    if (covered != Coverage::kNotCovered) {
      break;
    }
  }
  if (covered != Coverage::kCovered) {
    return covered;
  }
  // What a reference names is signed only under a signature value that verifies.
  if (CheckValue(reader)) {
    // Every failure of CheckValue ends here, a missing certificate or a refused algorithm as much
    // as a wrong value.
    return Coverage::kValueWrong;
  }
  // A uri found through a Manifest needs no further digest check, because ManifestCoverage has
  // already verified its entry.
  return namedInSignedInfo ? SignedInfoReferencesHold(reader, document, index, references, uri)
                           : Coverage::kCovered;
}

// Concerns only the signature's own qualifying properties: without a reference over them they
// could be changed while the signature value still verifies.
std::optional<VerifyFailure> CheckCoverage(KZ4XMLSignature& reader) {
  if (!KZ4XMLSignature::QualifyingPropertiesCovered(reader.GetSignatureNode(),
                                                    reader.GetDsPrefix())) {
    return VerifyFailure{VerifyFailureKind::kPropertiesNotCovered, {}, {}};
  }
  return std::nullopt;
}

namespace {

// The reader's last check: its tree goes as soon as the document's text is taken out of it.
std::optional<VerifyFailure> CheckEnvelopedOn(KZ4XMLSignature& reader,
                                              const EnvelopedReference& reference) {
  // Uses up the reader's document, so it must be the last thing asked of this reader. Zero is the
  // pass here, unlike in CheckValue, where a pass is positive.
  const int32_t checked = reader.VerifyLastEnvelopedReference(
      reference.digest, reference.xpath, reference.canonicalization, reference.inclusivePrefixes);
  if (checked == kEnvelopedMismatch) {
    return VerifyFailure{VerifyFailureKind::kEnvelopedDiffers, {}, {},
                         DigestNameOfLength(reference.digest.size())};
  }
  if (checked != 0) {
    return VerifyFailure{VerifyFailureKind::kEnvelopedUnreadable, {}, {}};
  }
  return std::nullopt;
}

}  // namespace

// Stops at the first reference that fails. An empty list builds no reader and passes.
std::optional<VerifyFailure> CheckEnveloped(const std::string& document, int32_t index,
                                            std::span<const EnvelopedReference> enveloped) {
  for (const EnvelopedReference& reference : enveloped) {
    // Each check takes the signature out of its reader's document: one reader per reference,
    // selecting the same signature of the same text.
    KZ4XMLSignature envelopedReader(document.c_str(), index);
    if (std::optional<VerifyFailure> failure = CheckEnvelopedOn(envelopedReader, reference)) {
      return failure;
    }
  }
  return std::nullopt;
}

// Spares a second parse in the usual case of one reference by using the caller's reader, which
// must hold the same document and signature as document and index describe. Run every other check
// that needs the reader's tree before this one.
std::optional<VerifyFailure> CheckEnveloped(const std::string& document, int32_t index,
                                            std::span<const EnvelopedReference> enveloped,
                                            KZ4XMLSignature& reader) {
  // Returns before the reader is touched, so without enveloped references its tree remains usable.
  if (enveloped.empty()) {
    return std::nullopt;
  }
  if (enveloped.size() == 1) {
    return CheckEnvelopedOn(reader, enveloped.front());
  }
  // Each of several takes a reader of its own, one tree alive at a time: the reader's tree goes
  // first, and the last reference is read again from the same text and position.
  reader.ReleaseDocument();
  return CheckEnveloped(document, index, enveloped);
}

}  // namespace kz4::xades::verification
