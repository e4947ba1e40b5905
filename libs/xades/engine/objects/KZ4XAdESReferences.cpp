// The reference readers: the URI of one reference of a signature, and the content that a
// same-document reference points to, read from the stored signature document. Content is handed
// out only when a reference covers it whose digest, and the signature value, hold.
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "ScopedCleanup.h"
#include "Utf.h"
#include "common/Base64Text.h"
#include "common/KZ4XAdESCodes.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "verification/VerificationSteps.h"

namespace {

constexpr char kNoSignatureText[] = "Signature not exist(1)";
constexpr char kSignatureNotFoundText[] = "Singnature is not found(1)";
constexpr char kNotCoveredText[] = "Object not covered by any reference of the signature(2)";
constexpr char kManifestEntryDiffersText[] =
    "Object changed after signing: its ds:Manifest reference digest differs(2)";
constexpr char kReferenceDiffersText[] =
    "Object changed after signing: its reference digest differs(2)";
constexpr char kReferenceUncheckedText[] =
    "Object not confirmed: its reference cannot be checked or does not hold(2)";
constexpr char kValueWrongText[] =
    "Object not confirmed: the signature value over its reference does not verify(2)";

using kz4::xades::verification::Coverage;

// Whether the element the Id names below signature n is base64 content (its reference names the
// base64 transform, or the element says so in its Encoding attribute) that the base64 transform
// does not define (the verifier refuses its reference). Judged on the stored document: in a
// marked copy a mark can stand inside the base64 text.
bool RefusedBase64Object(const std::string& document, int32_t n, const char* uri) {
  if (uri == nullptr || uri[0] != '#' || uri[1] == '\0') {
    return false;
  }
  KZ4XMLSignature reader(document.c_str(), n);
  if (reader.signatureKind < kSignatureKindXmlDsig) {
    return false;
  }
  std::vector<unsigned char> decoded;
  if (KZ4XMLSignature::TransformsOf(reader.NamingReference(uri)).base64) {
    // The element verification digests, by the same lookup.
    return DecodedBase64Text(KZ4XMLSignature::ReferencedElement(reader.GetSignatureNode(), uri + 1),
                             decoded) != Base64Content::kDecoded;
  }
  KZ4XMLObject view;
  view.setDoc(reader.GetSignatureNode());
  return Base64ContentOf(view.findNodeById(uri + 1), decoded) == Base64Content::kRefused;
}

// Why ReadReference refuses content its reference does not confirm: the code and the text.
struct Refusal {
  uint32_t code;
  const char* text;
};
Refusal RefusalOf(Coverage coverage) {
  switch (coverage) {
    case Coverage::kManifestEntryDiffers:
      return {KZ4ER_XADES_INCORRECT, kManifestEntryDiffersText};
    case Coverage::kReferenceDiffers:
      return {KZ4ER_XADES_DIGEST_DIFFERS, kReferenceDiffersText};
    case Coverage::kReferenceUnchecked:
      return {KZ4ER_XADES_BAD_REFERENCE, kReferenceUncheckedText};
    case Coverage::kValueWrong:
      return {KZ4ER_XADES_BAD_SIGNATURE_VALUE, kValueWrongText};
    case Coverage::kCovered:
    case Coverage::kNotCovered:
      break;
  }
  return {KZ4ER_XADES_INCORRECT, kNotCoveredText};
}

}  // namespace

bool KZ4XAdES::CanonicalSignatureDocument(std::string& canonical) {
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kSignatureNotFoundText);
    return false;
  }
  CanonicalStart(m_signatureDocument, canonical, nullptr, 0, nullptr, nullptr);
  return true;
}

const char* KZ4XAdES::GetReferenceURI(int32_t n, int32_t r, int32_t& status) try {
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kSignatureNotFoundText);
    return "";
  }
  // The reader decodes DigestValue to check its length, so it reads the stored document: in a
  // marked copy a mark can stand inside the base64 text (a SHA-512 value whose line breaks are
  // written "&#xD;") and corrupt it. The URI it gives is the attribute's value as it is meant,
  // the one a caller registers a referenced file under.
  KZ4XMLSignature reader(m_signatureDocument.c_str(), n);
  std::string uri;
  std::vector<unsigned char> digest;
  std::string xpath;
  std::string transform;
  const int32_t result = reader.signatureKind < kSignatureKindXmlDsig
                             ? kReferenceNoSignature
                             : reader.GetReferenceData(r, uri, digest, xpath, transform);
  if (result < 0) {
    status = -1;
    if (reader.signatureKind < kSignatureKindXmlDsig) {
      m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kNoSignatureText);
    } else {
      m_error.SetLastError(KZ4ER_XADES_INCORRECT, result == kReferenceIdRepeated
                                                      ? kRepeatedIdText
                                                      : "Reference not exist(2)");
    }
    return "";
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  status = uri.empty() ? 2 : result;
  if (uri.empty()) {
    return "";
  }
  const char* block = SetNarrowResult(uri);
  return block != nullptr ? block : "";
} catch (...) {
  status = -1;
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetReferenceURI", "");
}

const char* KZ4XAdES::ReadReference(int32_t n, const char* uri) try {
  // The canonical marks belong to this call only: forgotten however it returns.
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });
  std::string canonical;
  if (!CanonicalSignatureDocument(canonical)) {
    return "";
  }
  KZ4XMLSignature reader(canonical.c_str(), n);
  if (reader.signatureKind < kSignatureKindXmlDsig) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kNoSignatureText);
    return "";
  }
  std::string content;
  // An Id the document's DTD gives another element names that element for other readers.
  const int32_t result =
      uri != nullptr && NamesDeclaredOnlyId(m_declaredOnlyIds, uri) ? kReadIdRepeated
      : RefusedBase64Object(m_signatureDocument, n, uri)            ? kReadEmptyText
                                                         : reader.ReadReference(uri, content);
  if (result < 0 || content.empty()) {
    m_error.SetLastError(KZ4ER_XADES_INCORRECT,
                         result == kReadIdRepeated ? kRepeatedIdText : "Object not exist(2)");
    return "";
  }
  // Only what a checked reference covers: an Id that only the document carries (the
  // SignatureValue, unsigned properties) was never signed, and a reference (of SignedInfo, or an
  // entry of a Manifest) counts only while its digest and the signature value hold, whether or
  // not the signature was verified before. Judged on the stored document, as verification
  // judges it, once the marked copy's tree is gone.
  reader.ReleaseDocument();
  KZ4XMLSignature checker(m_signatureDocument.c_str(), n);
  const Coverage coverage =
      kz4::xades::verification::CoverageOf(checker, m_signatureDocument, n, uri);
  if (coverage != Coverage::kCovered) {
    const Refusal refusal = RefusalOf(coverage);
    m_error.SetLastError(refusal.code, refusal.text);
    return "";
  }
  // The marks go back as the digest saw them: comments, which no digest covers, stay out, so the
  // reader shows no text that the signature does not sign.
  std::string restored;
  CanonicalEnd(content, restored, 2, nullptr, nullptr);
  const char* block = SetNarrowResult(restored);
  return block != nullptr ? block : "";
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::ReadReference", "");
}

// The UTF-16 readers convert what the narrow ones hand out; an empty narrow result (a failure,
// or an empty URI) leaves both slots as they are.
const char16_t* KZ4XAdES::GetWReferenceURI(int32_t n, int32_t r, int32_t& status) try {
  const std::string narrow = GetReferenceURI(n, r, status);
  if (narrow.empty()) {
    return u"";
  }
  const char16_t* block = SetWideResult(kz4::text::ToUtf16Lenient(narrow));
  return block != nullptr ? block : u"";
} catch (...) {
  status = -1;
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetWReferenceURI", u"");
}

const char16_t* KZ4XAdES::ReadWReference(int32_t n, const char* uri) try {
  const std::string narrow = ReadReference(n, uri);
  if (narrow.empty()) {
    return u"";
  }
  const char16_t* block = SetWideResult(kz4::text::ToUtf16Lenient(narrow));
  return block != nullptr ? block : u"";
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::ReadWReference", u"");
}

const char16_t* KZ4XAdES::ReadReferenceBase64(int32_t n, const char* uri) try {
  const std::string content = ReadReference(n, uri);
  if (content.empty()) {
    return u"";
  }
  // The content alone: a terminating zero byte is no part of what the reference points to.
  const std::string base64 =
      BytesToBase64Text(std::vector<unsigned char>(content.begin(), content.end()));
  if (base64.empty()) {
    return u"";
  }
  const char16_t* block = SetWideResult(kz4::text::ToUtf16Lenient(base64));
  return block != nullptr ? block : u"";
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::ReadReferenceBase64", u"");
}
