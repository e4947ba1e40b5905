// The countersignature members: each builds a countersigned-document object over the stored
// signature document, asks it one question and turns the answer into a result and an error
// record. Adding one stores the changed document only once the new countersignature verifies in
// it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCounterSign.h"
#include "signing/OpenedPfx.h"
#include "ScopedCleanup.h"
#include "SecretWiper.h"

namespace {

// Goes with KZ4ER_BAD_DATA when no signature document is loaded, as opposed to a loaded document
// in which the item asked for isn't found.
constexpr char kNoDocumentText[] = "File with sign isn't added";
constexpr char kNotFoundText[] = "Countersigned isnt't found";

// A null that already has the type const char*, handed to Escaped by the members that return text.
// A bare nullptr would have the type std::nullptr_t instead.
constexpr const char* kNoText = nullptr;

// Building a std::string from a null pointer is undefined, so null becomes empty here. For an id,
// empty has a meaning of its own: the signature is then chosen by position.
std::string TextOf(const char* text) { return text == nullptr ? std::string() : text; }

// The answer of a countersigned-document object over the document; none without a document.
std::optional<std::string> Ask(const std::string& document,
                               const std::function<std::string(KZ4XMLCounterSign&)>& question) {
  // No value means no document, while an empty string means the question found nothing.
  // CountersignedText turns the two into different error codes, so they must not be merged.
  if (document.empty()) {
    return std::nullopt;
  }
  // The object is parsed afresh for each question and destroyed on return. The answer therefore
  // has to be a string of its own and not a pointer into the parsed document.
  KZ4XMLCounterSign counterSign(document.c_str());
  return question(counterSign);
}

}  // namespace

// Copies the five members, leaving them in place. The values are listed by position, so their
// order has to follow the fields of LoadedDocument, and a member added here must also be restored
// in PutBackLoadedDocument.
KZ4XAdES::LoadedDocument KZ4XAdES::KeepLoadedDocument() const {
  return {m_signatureDocument, m_doctype, m_elementNames, m_emptyXmlnsElements, m_envelopedDigest};
}

void KZ4XAdES::PutBackLoadedDocument(LoadedDocument kept) {
  m_signatureDocument = std::move(kept.text);
  m_doctype = std::move(kept.doctype);
  m_elementNames = std::move(kept.elementNames);
  m_emptyXmlnsElements = std::move(kept.emptyXmlnsElements);
  m_envelopedDigest = std::move(kept.envelopedDigest);
}

// Common ending of the members that return text. It sets the error record on each path:
// KZ4ER_BAD_DATA for no value, KZ4ER_INVALID_ARGUMENT with failureText for an empty one,
// KZ4ER_INTERNAL_ERROR when no result block is obtained, and KZ4ER_OK only once the block exists.
const char* KZ4XAdES::CountersignedText(const std::optional<std::string>& text,
                                        const char* failureText) {
  if (!text) {
    m_error.SetLastError(KZ4ER_BAD_DATA, kNoDocumentText);
    return nullptr;
  }
  if (text->empty()) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, failureText);
    return nullptr;
  }
  const char* block = SetNarrowResult(*text);
  if (block == nullptr) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Unable to allocate memory");
    return nullptr;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return block;
}

// Returns how many countersignatures the chosen signature holds. Zero is a successful answer; -1
// stands for a missing document, a signature that can't be selected or an exception. The position
// n counts only when id is null or empty.
int32_t KZ4XAdES::GetCountersignedChildren(const char* id, int32_t n) try {
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, kNoDocumentText);
    return -1;
  }
  KZ4XMLCounterSign document(m_signatureDocument.c_str());
  const int32_t count = document.GetChildCount(TextOf(id), n);
  if (count < 0) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, kNotFoundText);
    return -1;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return count;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedChildren", -1);
}

// Here k is the index of the countersignature and n the position of the parent signature, used
// when id is empty. A negative k or one past the last child gives an empty answer and so the
// not-found error.
const char* KZ4XAdES::GetCountersignedIdChild(const char* id, int32_t k, int32_t n) try {
  return CountersignedText(
      Ask(m_signatureDocument,
          [&](KZ4XMLCounterSign& d) { return d.GetChildId(TextOf(id), k, n); }),
      kNotFoundText);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedIdChild", kNoText);
}

const char* KZ4XAdES::GetCountersignedCert(const char* id) try {
  return CountersignedText(
      Ask(m_signatureDocument, [&](KZ4XMLCounterSign& d) { return d.GetCertificate(TextOf(id)); }),
      "Certificate isnt't found");
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedCert", kNoText);
}

const char* KZ4XAdES::GetCountersignedName(const char* id) try {
  return CountersignedText(
      Ask(m_signatureDocument, [&](KZ4XMLCounterSign& d) { return d.GetSubjectName(TextOf(id)); }),
      "Subject isnt't found");
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedName", kNoText);
}

const char* KZ4XAdES::GetCountersignedIssuerName(const char* id) try {
  return CountersignedText(
      Ask(m_signatureDocument, [&](KZ4XMLCounterSign& d) { return d.GetIssuerName(TextOf(id)); }),
      "Issuer isnt't found");
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedIssuerName", kNoText);
}

// The stored time must have exactly 20 characters, with T at index 10 and Z at index 19. It is
// returned as 19 characters, with a space for the T and the Z dropped. A time with fractions or a
// numeric offset counts as not found.
const char* KZ4XAdES::GetCountersignedDate(const char* id) try {
  return CountersignedText(
      Ask(m_signatureDocument, [&](KZ4XMLCounterSign& d) { return d.GetSigningTime(TextOf(id)); }),
      "Date isnt't found");
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedDate", kNoText);
}

const char* KZ4XAdES::GetCountersignedSign(const char* id) try {
  return CountersignedText(
      Ask(m_signatureDocument,
          [&](KZ4XMLCounterSign& d) {
            std::string text;
            std::string valueId;
            // The text is the whole SignatureValue element in canonical form, not just its
            // content. An element without an Id is given a generated one in the temporary object,
            // so the returned text can carry an Id that m_signatureDocument doesn't have.
            return d.GetSignatureValue(TextOf(id), text, valueId) < 0 ? std::string() : text;
          }),
      "Signature isnt't found");
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedSign", kNoText);
}

const char* KZ4XAdES::GetCountersignedFile(const char* id, int32_t n) try {
  if (m_signatureDocument.empty()) {
    // With no value passed, CountersignedText returns before it reads failureText, so the null is
    // never used.
    return CountersignedText(std::nullopt, nullptr);
  }
  std::string marked;
  // The marks have to go in before the document is parsed, and CanonicalEnd is applied to the
  // extracted signature text afterwards. The stored document is only read.
  CanonicalStart(m_signatureDocument, marked, nullptr, 0, nullptr, nullptr);
  KZ4XMLCounterSign document(marked.c_str());
  std::string text;
  CanonicalEnd(document.GetSignatureText(TextOf(id), n), text, 0, nullptr, nullptr);
  return CountersignedText(text, "File isnt't found");
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCountersignedFile", kNoText);
}

int32_t KZ4XAdES::SignCountersigned(const char* id, int32_t n, const char* thumbprint,
                                    int32_t commitment) try {
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, kNoDocumentText);
    return -1;
  }
  // The PFX inputs serve this call only, whatever its outcome; a thumbprint given wins.
  const std::string chosenThumbprint = TextOf(thumbprint);
  // Moves the opened PFX out of the member, so the local pointer keeps it alive for this call and
  // the member is already null if something below throws.
  const std::shared_ptr<OpenedPfx> pfx = std::exchange(m_pfxOpened, nullptr);
  const std::string pfxThumbprint = std::exchange(m_pfxText, {});
  m_pfxData.clear();
  kz4::openssl::WipeSecret(m_pfxPassword);
  // Declared before CanonicalStart so that the marks are cleared on each way out from here,
  // exceptions included.
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });
  std::string marked;
  CanonicalStart(m_signatureDocument, marked, nullptr, 0, nullptr, nullptr);
  // The countersigned value is digested as verifiers read it: the marks put back in canonical
  // form (and kept for the whole document's return).
  KZ4XMLCounterSign document(marked.c_str(), [this](const std::string& text) {
    std::string canonical;
    CanonicalEnd(text, canonical, 2, nullptr, nullptr);
    return canonical;
  });
  // The PFX is used only when one was opened and no thumbprint was given. In all other cases,
  // including neither being present, the thumbprint path runs.
  int32_t result = pfx && chosenThumbprint.empty()
                       ? document.Sign(TextOf(id), n, *pfx, pfxThumbprint, commitment)
                       : document.SignWithThumbprint(TextOf(id), n, chosenThumbprint, commitment);
  if (result == 0) {
    std::string text;
    CanonicalEnd(document.GetDocumentText(), text, 1, nullptr, nullptr);
    // What a failed load or check would lose is put back.
    LoadedDocument before = KeepLoadedDocument();
    // The order matters: SetSignatureFile2 replaces m_signatureDocument, and the check then parses
    // that stored text anew instead of trusting the object that signed. If the load fails, &&
    // skips the check.
    const bool stored =
        SetSignatureFile2(1, text.c_str()) &&
        KZ4XMLCounterSign(m_signatureDocument.c_str()).Verify(document.GetCountersignatureId()) ==
            kCounterValid;
    if (!stored) {
      PutBackLoadedDocument(std::move(before));
      result = kCounterSignNotStored;
    }
  }
  // Only an archived signature gets a code of its own; other failures share KZ4ER_INTERNAL_ERROR.
  // The returned number still tells them apart.
  m_error.SetLastError(result == 0                      ? KZ4ER_OK
                       : result == kCounterSignArchived ? KZ4ER_XADES_ARCHIVE_COVERED
                                                        : KZ4ER_INTERNAL_ERROR,
                       nullptr);
  return result;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignCountersigned", -1);
}

int32_t KZ4XAdES::VerifyCountersigned(const char* id) try {
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, "Brak dokumentu z podpisem");
    return -1;
  }
  const int32_t result = KZ4XMLCounterSign(m_signatureDocument.c_str()).Verify(TextOf(id));
  // Only a positive result counts as valid. Zero and negative results both record an error but are
  // returned unchanged, so callers must not treat any nonzero value as success.
  if (result > 0) {
    m_error.SetLastError(KZ4ER_OK, nullptr);
  } else {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Podpis jest nieprawidłowy");
  }
  return result;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyCountersigned", -1);
}

int32_t KZ4XAdES::VerifyCounterCert(const char* id, const char* date, bool crl, bool ocsp,
                                    int32_t number, const char* certificate, int32_t* status) try {
  std::string text = TextOf(certificate);
  // A certificate given as text is judged as it is; the document is read only without one.
  if (text.empty()) {
    // Reads the signer's certificate of the signature as Base64 text, the same form the caller's
    // argument has, so both sources share the decoding below.
    const std::optional<std::string> stored = Ask(
        m_signatureDocument, [&](KZ4XMLCounterSign& d) { return d.GetCertificate(TextOf(id)); });
    if (!stored) {
      m_error.SetLastError(KZ4ER_BAD_DATA, kNoDocumentText);
      return -1;
    }
    text = *stored;
  }
  const std::vector<unsigned char> der = Base64TextToBytes(text);
  if (der.empty()) {
    return -1;
  }
  return VerifyCertificate(date, crl, ocsp, number, status, der);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyCounterCert", -1);
}
