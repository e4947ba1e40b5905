// The signing members: each runs the named signing steps in order and turns a failed step into
// its code and texts; the steps themselves live in SigningSteps.
#include <optional>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "BoundaryGuard.h"
#include "DigestUtilities.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSign.h"
#include "ScopedCleanup.h"
#include "SettingsReadingScope.h"
#include "SigningSteps.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "document/StreamingRoute.h"

namespace {

namespace signing = kz4::xades::signing;

// Whether the tree holds a signature where the first selection by position finds one.
bool TreeHoldsSignature(const KZ4XMLObject& tree) {
  const xercesc::DOMDocument* document = tree.getDocument();
  const xercesc::DOMNode* root = document == nullptr ? nullptr : document->getDocumentElement();
  if (root == nullptr) {
    return false;
  }
  int32_t kind = 0;
  std::string dsPrefix;
  std::string xadesPrefix;
  bool amongChildren = false;
  return KZ4XMLSignature::SignatureAtPosition(root, 0, kind, dsPrefix, xadesPrefix,
                                              amongChildren) != nullptr;
}

// Takes the root's children named dsPrefix:Signature (Signature for no prefix) that are XML-DSig
// Signature elements out of the tree; whether there were any. An element of that name in another
// namespace or in none is content.
bool RemoveRootSignatures(KZ4XMLObject& tree, const std::string& dsPrefix) {
  const std::string name = dsPrefix.empty() ? "Signature" : dsPrefix + ":Signature";
  xercesc::DOMDocument* document = tree.getDocument();
  xercesc::DOMNode* root = document == nullptr ? nullptr : document->getDocumentElement();
  bool removed = false;
  for (xercesc::DOMNode* child = root == nullptr ? nullptr : root->getFirstChild();
       child != nullptr;) {
    xercesc::DOMNode* next = child->getNextSibling();
    if (IsNamed(child, kz4::uri::kXmlDsig, "Signature") &&
        kz4::xml::FromXml(child->getNodeName()) == name) {
      root->removeChild(child)->release();
      removed = true;
    }
    child = next;
  }
  return removed;
}

}  // namespace

bool KZ4XAdES::SignFailure(uint32_t code, const char* errorText, const char* logText) {
  m_error.SetLastError(code, errorText);
  if (logText != nullptr) {
    LogOperation("%s", logText);
  }
  return false;
}

bool KZ4XAdES::SignStepFailed(signing::SignFailureKind kind, const std::string& detail) {
  const signing::SignFailureText& text = signing::TextOf(kind);
  return SignFailure(text.code, (text.errorText + detail).c_str(), (text.logText + detail).c_str());
}

bool KZ4XAdES::Sign(int32_t placement, int32_t) { return SignEx(placement, "", "", 1, 0, 2); }

int32_t KZ4XAdES::SignXadesEPES(int32_t placement, const char* dsPrefix, const char* xadesPrefix,
                                uint32_t options, uint32_t policyForm, const char* policyId,
                                const char* policyAddress, const char* qualifier) try {
  if (policyForm != 0 && policyForm != 1) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT,
                         "KZ4XAdES::SignXadesEPES - the policy form is neither 0 nor 1");
    return -2;
  }
  std::string failure;
  if (const int32_t stored = StorePolicy(policyId, policyAddress, qualifier, failure); stored < 0) {
    // -1: identifier or address missing; -2: the policy document gave no digest.
    m_error.SetLastError(stored == -1 ? KZ4ER_INVALID_ARGUMENT : KZ4ER_XADES_READ_FAILED,
                         ("KZ4XAdES::SignXadesEPES - " + failure).c_str());
    return -2;
  }
  const uint32_t form =
      policyForm == 0 ? signing::kFormImpliedPolicy : signing::kFormExplicitPolicy;
  return SignEx(placement, dsPrefix, xadesPrefix, options, form, 2) ? 0 : -2;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignXadesEPES", -2);
}

int32_t KZ4XAdES::Test() { return 0; }

bool KZ4XAdES::SignEx(int32_t placementBits, const char* dsPrefixArgument,
                      const char* xadesPrefixArgument, uint32_t options, uint32_t form,
                      int32_t) try {
  return SignThen(placementBits, dsPrefixArgument, xadesPrefixArgument, options, form, nullptr);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignEx", false);
}

bool KZ4XAdES::SignThen(int32_t placementBits, const char* dsPrefixArgument,
                        const char* xadesPrefixArgument, uint32_t options, uint32_t form,
                        const std::function<bool()>& afterSigned) {
  const signing::SignRequest request{placementBits & 0xF, options, form};
  // The signature takes every setting from one state of the settings files, each looked at once.
  const kz4::settings::SettingsReadingScope settingsOnce;
  // The certificate choice serves this call only, whatever its outcome.
  signing::CertificateChoice choice(m_certificateSha1, m_pfxData, m_pfxPassword, m_pfxText,
                                    m_pfxOpened, m_keptSigningKey.get());
  m_error.SetLastError(KZ4ER_OK, nullptr);
  LogOperation("SignEx start");
  // The document put back when the signed one does not verify. A text the streaming route
  // stored is not copied here: that route rebuilds it from the text it digests, and the digest
  // step copies it when it hands the text to the current route.
  std::optional<std::string> documentBefore;
  m_streamedDigested = false;
  if (!m_streamed.MayHold(m_signatureDocument)) {
    documentBefore = m_signatureDocument;
  }

  if (const auto refused = CheckSignRequest(request)) {
    return SignStepFailed(*refused);
  }
  const signing::Prefixes prefixes =
      signing::ChoosePrefixes(options, dsPrefixArgument, xadesPrefixArgument);
  signing::EarlierSignatures earlier;
  // The Ids the streaming route reads serve this call only, whatever its outcome.
  const kz4::edge::ScopedCleanup forgetIds([this] {
    m_streamedIds.Clear();
    m_streamedDigested = false;
  });
  // Runs before forgetIds (it reads what the streaming route's digest changed): a call that fails
  // leaves the document as it was before the call, not its marked or re-declared form, and no
  // record of a mark that document does not hold, which a later call would take for one of its own.
  bool leaveAsItEnds = false;  // a success, or a failure that leaves its own stored document
  const size_t marksBefore = m_canonicalMarks.size();
  // Once the signature is stored (and reloaded), a later step that fails puts the load back.
  std::optional<KeptLoad> keptLoad;
  if (afterSigned) {
    keptLoad = KeptLoad{KeepLoadedDocument(), m_canonicalMarks, m_streamed};
  }
  bool signatureStored = false;
  const kz4::edge::ScopedCleanup putBackOnFailure(
      [this, &leaveAsItEnds, &documentBefore, marksBefore, &keptLoad, &signatureStored] {
        if (leaveAsItEnds) {
          return;
        }
        if (signatureStored) {
          PutBackLoadedDocument(std::move(keptLoad->loaded));
          m_canonicalMarks = std::move(keptLoad->marks);
          m_streamed = std::move(keptLoad->streamed);
        } else {
          PutStoredDocumentBack(documentBefore, marksBefore);
        }
      });
  if (const auto failed = TakeDocumentIn(request, prefixes.ds, earlier, documentBefore)) {
    return SignStepFailed(failed->kind, failed->detail);
  }

  // Build the container and the signature in it. From the marking of the container on, the
  // marks (those of the objects to sign too) serve this call only. A document the streaming
  // route digested is represented in the container by its root element alone.
  std::string streamedRoot;
  const bool streamed = StreamedSigningRoot(request, streamedRoot);
  if (!streamed && !documentBefore) {
    documentBefore = StoredDocumentBefore();
  }
  std::string container =
      signing::BuildContainer(request, earlier.wrap, streamed ? streamedRoot : m_signatureDocument,
                              {m_objectTypes, m_objectContents, m_objectDescriptions});
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });
  CanonicalStart(container, container, nullptr, 0, nullptr, nullptr);
  signing::SignedOutcome outcome;
  {
    // The container tree and the builder, which points into it, end with this block: the check
    // after signing parses the signed text into trees of its own, and the container's (of the
    // whole document, when enveloped) would stay alive beside them.
    KZ4XMLObject containerObject;
    KZ4XMLSign builder(prefixes.ds, prefixes.xades);
    if (const auto failed = signing::PrepareBuilder(container, containerObject, builder, options,
                                                    m_commitmentType, &m_canonicalMarks)) {
      return SignStepFailed(*failed);
    }
    if (streamed) {
      builder.setOutsideIds(&m_streamedIds);
    }
    builder.setDeclaredIds(&m_declaredOnlyIds);
    // The tree holds the container from here on.
    std::string().swap(container);
    if (const auto failed = signing::BuildSignature(
            builder, request, {m_refKinds, m_refNames, m_refDigests, m_refDigestTypes},
            {m_epesPolicyId, m_epesPolicyDigest, m_epesPolicySource, m_epesQualifier},
            m_objectTypes.size(), {m_envelopedDigest, m_envelopedDigestType})) {
      return SignStepFailed(failed->kind, failed->detail);
    }

    // Sign.
    if (choice.SelectAndSign(builder) < 0) {
      m_error.SetLastError(KZ4ER_XADES_SIGN_FAILED,
                           builder.m_errorText.empty() ? nullptr : builder.m_errorText.c_str());
      LogOperation("SignEx -  Error 27");
      return false;
    }
    outcome.text = signing::SignedText(containerObject, request, m_doctype);
    outcome.signedInfoText = std::move(builder.m_signedInfoText);
    outcome.dsPrefix = builder.m_dsPrefix;
  }

  // Store and check: a signature that does not verify is never handed out.
  if (const auto failed = streamed ? StoreAndCheckStreamed(std::move(outcome))
                                   : StoreAndCheck(std::move(outcome), request.placement,
                                                   earlier.count, *documentBefore)) {
    // A wrapped text that no longer counts its signatures is left emptied, not put back.
    leaveAsItEnds = *failed == signing::SignFailureKind::kCountWrong;
    return SignStepFailed(*failed);
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  LogOperation("SignEx -  OK");
  signatureStored = true;
  leaveAsItEnds = !afterSigned || afterSigned();
  return leaveAsItEnds;
}

void KZ4XAdES::PutStoredDocumentBack(std::optional<std::string>& documentBefore,
                                     size_t marksBefore) noexcept {
  if (documentBefore) {
    m_signatureDocument = std::move(*documentBefore);
  } else {
    PutStreamedDeclarationBack();
  }
  // Records made since (the enveloped digest's) name marks of the text no longer stored.
  if (m_canonicalMarks.size() > marksBefore) {
    m_canonicalMarks.erase(m_canonicalMarks.begin() + static_cast<std::ptrdiff_t>(marksBefore),
                           m_canonicalMarks.end());
  }
}

std::optional<signing::SignFailureKind> KZ4XAdES::CheckSignRequest(
    const signing::SignRequest& request) {
  if (const auto refused = signing::CheckInputs(request, !m_signatureDocument.empty(),
                                                !m_refKinds.empty() || !m_objectTypes.empty())) {
    return refused;
  }
  if (request.placement == signing::kEnveloping) {
    m_hasXmlDeclaration = true;
  }
  const bool policyStored =
      !m_epesPolicyId.empty() && !m_epesPolicyDigest.empty() && !m_epesPolicySource.empty();
  return signing::CheckForm(request, policyStored);
}

std::optional<signing::SignFailure> KZ4XAdES::TakeDocumentIn(
    const signing::SignRequest& request, const std::string& dsPrefix,
    signing::EarlierSignatures& earlier, std::optional<std::string>& documentBefore) {
  // A document that carries a signature already is refused instead of digested: that step
  // removes Signature elements, and the earlier signature would be lost.
  if (request.placement == signing::kEnveloped) {
    bool holdsSignature = false;
    if (std::optional<std::string> failure = DigestEnvelopedDocumentOf(
            dsPrefix, request.AddsToDocument() ? nullptr : &holdsSignature, &documentBefore)) {
      return signing::SignFailure{signing::SignFailureKind::kEnvelopedDigestFailed,
                                  std::move(*failure)};
    }
    if (holdsSignature) {
      return signing::SignFailure{signing::SignFailureKind::kEnvelopedSigned, {}};
    }
  }
  if (request.AddsToDocument()) {
    if (const auto refused = signing::ReadEarlierSignatures(m_signatureDocument, earlier)) {
      return signing::SignFailure{*refused, {}};
    }
  }
  return std::nullopt;
}

std::optional<signing::SignFailureKind> KZ4XAdES::StoreAndCheck(signing::SignedOutcome outcome,
                                                                int32_t placement,
                                                                int32_t earlierCount,
                                                                const std::string& documentBefore) {
  Reserialise(outcome.text, true, true, false, true, false, m_signatureDocument);
  // Written out: the signed text is not kept beside the check's trees.
  std::string().swap(outcome.text);
  if (placement == signing::kWrapped) {
    int32_t count = 0;
    if (!GetNumberOfSignatures(&count) || count != earlierCount + 1) {
      m_signatureDocument.clear();
      return signing::SignFailureKind::kCountWrong;
    }
  }
  CanonicalEnd(m_signatureDocument, m_signatureDocument, 1, nullptr, nullptr);
  m_envelopedText = std::move(outcome.signedInfoText);
  signing::DropEmptyDefaultDeclaration(m_signatureDocument, outcome.dsPrefix);
  if (!VerifySignature(earlierCount, nullptr)) {
    m_signatureDocument = documentBefore;
    return signing::SignFailureKind::kNotVerified;
  }
  KeepSignedDocument(placement, earlierCount);
  if (placement == signing::kEnveloped) {
    kz4::xades::NoteSignRoute(kz4::xades::Route::kCurrent);
  }
  return std::nullopt;
}

void KZ4XAdES::KeepSignedDocument(int32_t placement, int32_t earlierCount) {
  bool done = false;
  if (placement == signing::kEnveloped) {
    if (!m_hasXmlDeclaration && !m_signatureDocument.empty()) {
      const size_t first = m_signatureDocument.find('<');
      if (first != std::string::npos && m_signatureDocument.compare(first, 5, "<?xml") == 0) {
        const size_t next = m_signatureDocument.find('<', first + 1);
        if (next == std::string::npos) {
          m_signatureDocument.clear();
        } else {
          m_signatureDocument.erase(0, next);
        }
        done = VerifySignature(earlierCount, nullptr);
      }
    }
    if (!m_emptyXmlnsElements.empty()) {
      std::string restored;
      CanonicalXmlns(m_signatureDocument, restored);
      ReloadSignatureDocument(std::move(restored));
      done = VerifySignature(earlierCount, nullptr);
      if (!done) {
        m_elementNames.clear();
        m_emptyXmlnsElements.clear();
      }
    }
  }
  if (!done) {
    ReloadSignatureDocument(std::move(m_signatureDocument));
  }
}

std::optional<std::string> KZ4XAdES::DigestEnvelopedDocument(const std::string& dsPrefix) {
  return DigestEnvelopedDocumentOf(dsPrefix, nullptr, nullptr);
}

std::optional<std::string> KZ4XAdES::DigestEnvelopedDocumentOf(
    const std::string& dsPrefix, bool* holdsSignature, std::optional<std::string>* keepBefore) {
  // A text the streaming route stored is digested as it stands (it holds no signature: the
  // route decision lets no signature namespace through).
  if (std::optional<std::string> failure; DigestStreamedDocument(failure)) {
    return failure;
  }
  if (keepBefore != nullptr && !*keepBefore) {
    *keepBefore = m_signatureDocument;
  }
  m_streamed.Forget();
  const size_t marksBefore = m_canonicalMarks.size();
  KZ4XMLObject first;
  int loaded = 0;
  {
    std::string marked;
    std::string doctype;
    CanonicalStart(m_signatureDocument, marked, &doctype, 0, nullptr, nullptr);
    loaded = first.setXml(marked.c_str(), true);
  }
  if (loaded < 0) {
    return std::string();
  }
  // Marks change no element, so a tree without a signature means a text without one; a tree with
  // one is confirmed on the stored text, as the refusal has always judged it.
  if (holdsSignature != nullptr && TreeHoldsSignature(first) &&
      signing::HoldsSignature(m_signatureDocument)) {
    m_canonicalMarks.resize(marksBefore);
    *holdsSignature = true;
    return std::nullopt;
  }
  // The root's signatures leave the digest; an element named Signature in another namespace or
  // in none is content, which the enveloped transform keeps.
  const bool removed = RemoveRootSignatures(first, dsPrefix);
  std::string text = first.getXml();
  first.release();
  // Parsing the written tree again gives a tree that is written the same way, except where
  // elements were removed or the first parse had to hide bytes the parser refuses: only those
  // texts take the second parse.
  if (removed || loaded != 1) {
    KZ4XMLObject second;
    if (second.setXml(text.c_str(), true) < 0) {
      return "KZ4XAdES::SignEx error file parse(1)";
    }
    std::string().swap(text);
    text = second.getXml();
  }
  // The document keeps its namespace declarations where they stand: the digest is the
  // Canonical XML of the document as it is stored and signed.
  if (Reserialise(text, false, true, false, true, true, text) < 0) {
    return "KZ4XAdES::SignEx error file parse(2)";
  }
  m_signatureDocument = text;
  StripXmlDeclaration(text);
  // Without comments, as a same-document reference sees the document; processing
  // instructions stay, as Canonical XML keeps them.
  CanonicalEnd(std::move(text), text, 2, nullptr, nullptr);
  m_envelopedText = std::move(text);
  const int32_t digestType = GetReferenceDigestType();
  if (std::optional<std::string> failure =
          signing::DigestEnvelopedText(m_envelopedText, digestType, m_envelopedDigest)) {
    return failure;
  }
  m_envelopedDigestType = digestType;
  return std::nullopt;
}
