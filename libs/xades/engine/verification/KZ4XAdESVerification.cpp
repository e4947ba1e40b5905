// Verification of one signature of the loaded signature document: its value, each of its
// references (elements of the document, registered or readable outside documents, the enveloping
// document) and, through the signed properties, its signature policy. The member runs the named
// steps of VerificationSteps in order and records the first failure.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AddressedFileDigest.h"
#include "BoundaryGuard.h"
#include "DigestUtilities.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "ScopedCleanup.h"
#include "StreamedVerification.h"
#include "VerificationSteps.h"
#include "common/XmlDsigAlgorithms.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "verification/OutsideReferenceOctets.h"

namespace {

namespace verification = kz4::xades::verification;
using verification::VerifyFailure;
using verification::VerifyFailureKind;

}  // namespace

int32_t KZ4XAdES::GetEpesVerify() { return m_epesVerifyResult; }

bool KZ4XAdES::VerifyFailed(const VerifyFailure& failure) {
  const verification::VerifyFailureRecord record = verification::RecordOf(failure);
  m_error.SetLastError(record.code, record.text.c_str());
  return false;
}

bool KZ4XAdES::VerifySignature(int32_t index, bool* outcome) try {
  m_epesVerifyResult = 0;
  if (outcome != nullptr) {
    *outcome = false;
  }
  if (m_signatureDocument.empty() || index < 0) {
    return VerifyFailed({VerifyFailureKind::kNoSignature, {}, {}});
  }
  // Every way out from here forgets the marks, those of earlier calls too.
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });
  if (VerifiedOnStreamingRoute(index)) {
    kz4::xades::NoteVerifyRoute(kz4::xades::Route::kStreaming);
    m_error.SetLastError(KZ4ER_OK, nullptr);
    if (outcome != nullptr) {
      *outcome = true;
    }
    return true;
  }
  // A signature the streaming route does not take or does not find valid is judged on the
  // whole document's tree, which gives every failure its code and text.
  m_epesVerifyResult = 0;
  kz4::xades::NoteVerifyRoute(kz4::xades::Route::kCurrent);
  return VerifyOnCurrentRoute(index, outcome);
} catch (...) {
  if (outcome != nullptr) {
    *outcome = false;
  }
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifySignature", false);
}

bool KZ4XAdES::VerifiedOnStreamingRoute(int32_t index) {
  // The route takes the first signature only (DecideVerifyRoute): the others of a batch are
  // spared a scan of the whole text each.
  if (index != 0) {
    return false;
  }
  verification::EnvelopedLayout layout;
  if (verification::DecideVerifyRoute(m_signatureDocument, index, layout).route !=
      kz4::xades::Route::kStreaming) {
    return false;
  }
  const verification::StreamedVerifyResult streamed =
      verification::VerifyStreamed(m_signatureDocument, layout);
  if (!streamed.valid) {
    return false;
  }
  m_epesVerifyResult = streamed.policyResult;
  return true;
}

bool KZ4XAdES::VerifyOnCurrentRoute(int32_t index, bool* outcome) {
  // Open the signature. The reader gets the document as stored, not a marked copy: a mark stands
  // in the text values the checks read (a SignatureValue or DigestValue whose line breaks are
  // written as "&#13;", a certificate, an address) and would corrupt them. The canonical
  // re-serialisation the digests go through writes references and drops comments as Canonical
  // XML does. Nor does it get the object's marks: none were made in this text, and a record left
  // by an earlier call would rewrite any text that happens to read like its mark.
  const std::string& document = m_signatureDocument;
  std::unique_ptr<KZ4XMLSignature> owned = VerifyReader(index);
  // Kept for the next signature of a batch on every way out, unless a check changed its tree.
  const kz4::edge::ScopedCleanup keep([this, &owned] { KeepVerifyReader(std::move(owned)); });
  KZ4XMLSignature& reader = *owned;
  if (document.empty()) {
    return VerifyFailed({VerifyFailureKind::kDocumentUnread, {}, {}});
  }
  if (reader.signatureKind < 1) {
    return VerifyFailed(verification::NoSelectionFailure(reader));
  }
  reader.IndexIds();
  if (const std::optional<VerifyFailure> failure =
          verification::CheckDeclaredIds(reader, m_declaredOnlyIds)) {
    return VerifyFailed(*failure);
  }

  // The value, the element that holds it, the references, the coverage of the qualifying
  // properties (before the enveloped references take the signature out of the reader's
  // document), the enveloped references (the last of them on this reader's document), the
  // references of the Manifests the signature signs.
  if (const std::optional<VerifyFailure> failure = verification::CheckValue(reader)) {
    return VerifyFailed(*failure);
  }
  if (const std::optional<VerifyFailure> failure = verification::CheckSignatureElement(reader)) {
    return VerifyFailed(*failure);
  }
  std::vector<verification::EnvelopedReference> enveloped;
  const verification::OutsideCheck checkOutside = [this](const xercesc::DOMNode* reference,
                                                         const std::string& uri,
                                                         const std::vector<unsigned char>& digest) {
    return VerifyOutsideReference(reference, uri, digest);
  };
  // An outside document that cannot be read leaves the signature unconfirmed, but the rest is
  // still judged: a change found there is what the signature's failure is.
  const std::optional<VerifyFailure> unread =
      verification::CheckReferences(reader, checkOutside, enveloped, m_epesVerifyResult);
  if (unread && unread->kind != VerifyFailureKind::kOutsideUnreadable) {
    return VerifyFailed(*unread);
  }
  if (const std::optional<VerifyFailure> failure = verification::CheckCoverage(reader)) {
    return VerifyFailed(*failure);
  }
  // Manifests last, on a reader of their own: a failure there means the signature holds and an
  // entry of its Manifest does not. Whether there are any is asked while the reader has its tree.
  const bool manifests = verification::NamesManifest(reader);
  if (const std::optional<VerifyFailure> failure =
          verification::CheckEnveloped(document, index, enveloped, reader)) {
    return VerifyFailed(*failure);
  }
  if (manifests) {
    // A changed Manifest entry is told before the outside document that could not be read; an
    // entry that cannot be checked is not, as that document may be why.
    if (const std::optional<VerifyFailure> failure =
            verification::CheckManifests(document, index, checkOutside)) {
      if (!unread || failure->kind == VerifyFailureKind::kManifestDiffers) {
        return VerifyFailed(*failure);
      }
    }
  }
  if (unread) {
    return VerifyFailed(*unread);
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  if (outcome != nullptr) {
    *outcome = true;
  }
  return true;
}

std::unique_ptr<KZ4XMLSignature> KZ4XAdES::VerifyReader(int32_t index) {
  if (m_verifyReader != nullptr && m_verifyReaderText == m_signatureDocument &&
      m_verifyReader->Reselect(index)) {
    return std::move(m_verifyReader);
  }
  DropVerifyReader();
  auto reader = std::make_unique<KZ4XMLSignature>(m_signatureDocument.c_str(), index);
  if (reader->HoldsSeveralSignatureElements()) {
    m_verifyReaderText = m_signatureDocument;
  }
  return reader;
}

void KZ4XAdES::KeepVerifyReader(std::unique_ptr<KZ4XMLSignature> reader) {
  if (reader == nullptr || !reader->TreeUnchanged() || m_verifyReaderText.empty() ||
      m_verifyReaderText != m_signatureDocument) {
    DropVerifyReader();
    return;
  }
  m_verifyReader = std::move(reader);
}

void KZ4XAdES::DropVerifyReader() {
  m_verifyReader.reset();
  std::string().swap(m_verifyReaderText);
}

std::optional<VerifyFailure> KZ4XAdES::VerifyOutsideReference(
    const xercesc::DOMNode* reference, const std::string& uri,
    const std::vector<unsigned char>& digest) {
  if (!kz4::xades::ReferenceTransforms(reference).empty()) {
    return VerifyTransformedOutsideReference(reference, uri, digest);
  }
  // The reference's own algorithm: its DigestMethod, whose length the reader has checked.
  const XmlDsigDigest* algorithm = DigestOfLength(digest.size());
  for (size_t k = 0; k < m_refNames.size(); ++k) {
    if (m_refKinds[k] != 0 || m_refNames[k] != uri) {
      continue;
    }
    // Registered under another hash: the same content digested with the reference's.
    if (m_refDigests[k].size() != digest.size() && algorithm != nullptr) {
      m_refDigests[k] = RegisteredDigest(k, *algorithm);
    }
    if (m_refDigests[k] != digest) {
      return VerifyFailure{VerifyFailureKind::kOutsideDigestDiffers, uri, {}};
    }
    return std::nullopt;
  }

  // Not registered: the URI is read as an address.
  std::vector<unsigned char> computed;
  if (algorithm != nullptr) {
    computed = DigestOfReadAddress(uri, *algorithm);
  }
  if (computed.empty() || computed != digest) {
    return VerifyFailure{VerifyFailureKind::kOutsideUnreadable, uri, {}};
  }
  return std::nullopt;
}

std::optional<VerifyFailure> KZ4XAdES::VerifyTransformedOutsideReference(
    const xercesc::DOMNode* reference, const std::string& uri,
    const std::vector<unsigned char>& digest) {
  const XmlDsigDigest* algorithm = DigestOfLength(digest.size());
  bool registered = false;
  for (size_t k = 0; k < m_refNames.size() && !registered; ++k) {
    registered = m_refKinds[k] == 0 && m_refNames[k] == uri;
  }
  // The same octets an archive time stamp over this reference covers.
  const std::optional<std::string> octets =
      registered ? RegisteredOutsideContent(uri) : OctetsAtAddress(uri);
  if (!octets || algorithm == nullptr) {
    return VerifyFailure{VerifyFailureKind::kOutsideUnreadable, uri, {}};
  }
  std::string refusal;
  const std::optional<std::string> digested =
      kz4::xades::OutsideReferenceOctets(reference, *octets, &refusal);
  if (digested && DigestBytes(*algorithm, reinterpret_cast<const unsigned char*>(digested->data()),
                              digested->size()) == digest) {
    return std::nullopt;
  }
  // As for any file that is no document a transform reads; the decoder says why it is none.
  return VerifyFailure{registered ? VerifyFailureKind::kOutsideDigestDiffers
                                  : VerifyFailureKind::kOutsideUnreadable,
                       uri, std::move(refusal)};
}

std::vector<unsigned char> KZ4XAdES::RegisteredDigest(size_t k, const XmlDsigDigest& algorithm) {
  for (const std::vector<unsigned char>& known : m_refContentDigests[k]) {
    if (known.size() == algorithm.length) {
      return known;
    }
  }
  // Registered by address (its own, or the name when none was given): read it again.
  const std::string& address = m_refSources[k].empty() ? m_refNames[k] : m_refSources[k];
  return DigestOfReadAddress(address, algorithm);
}

std::optional<std::string> KZ4XAdES::RegisteredOutsideContent(const std::string& name) {
  for (size_t k = 0; k < m_refNames.size(); ++k) {
    if (m_refKinds[k] != 0 || m_refNames[k] != name) {
      continue;
    }
    // Bytes given without an address are kept as digests only.
    const bool byAddress = !m_refSources[k].empty() || m_refContentDigests[k].empty();
    const std::string& address = m_refSources[k].empty() ? m_refNames[k] : m_refSources[k];
    return byAddress ? OctetsAtAddress(address) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> KZ4XAdES::OctetsAtAddress(const std::string& address) {
  std::vector<unsigned char> bytes;
  if (ReadFileDocument(0, address.c_str(), bytes) != 0) {
    return std::nullopt;
  }
  return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> KZ4XAdES::DigestOfReadAddress(const std::string& address,
                                                         const XmlDsigDigest& algorithm) {
  // A local file is read in pieces; a web document whole.
  if (std::optional<std::vector<unsigned char>> ofFile =
          DigestOfAddressedFile(address, algorithm)) {
    return std::move(*ofFile);
  }
  std::vector<unsigned char> bytes;
  if (ReadFileDocument(0, address.c_str(), bytes) != 0 || bytes.empty()) {
    return {};
  }
  return DigestBytes(algorithm, bytes.data(), bytes.size());
}
