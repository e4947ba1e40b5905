// The streaming route of enveloped signing. The stored text the streaming load wrote is in the
// form the current route's digest step would bring it to, so it is digested as it stands; the
// signature is built beside the root element alone, spliced before the root element's end tag,
// and checked on its own small tree. Every text, code and log line is the current route's.
#if defined(__linux__)
#include <malloc.h>
#endif
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/CanonicalMarking.h"
#include "CanonicalTextForm.h"
#include "common/Base64Text.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "SigningSteps.h"
#include "document/StreamingRoute.h"
#include "verification/VerificationSteps.h"
#include "common/XmlDsigAlgorithms.h"
#include "XmlParserSafety.h"
#include "document/PlainEntitySubset.h"
#include "XmlUris.h"

namespace {

namespace signing = kz4::xades::signing;
namespace verification = kz4::xades::verification;

// The declaration line a re-serialisation writes, and the declaration a loaded document is
// handed out with.
constexpr char kPassDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr size_t kPassDeclarationLength = sizeof(kPassDeclaration) - 1;
constexpr char kStoredDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr size_t kStoredDeclarationLength = sizeof(kStoredDeclaration) - 1;

// Position just behind the ">" of the start tag opening at open, in text of the re-serialised
// form (every value between double quotes, which never hold one); npos when it does not close.
size_t StartTagEnd(std::string_view text, size_t open) {
  bool quoted = false;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == '>' && !quoted) {
      return i + 1;
    }
  }
  return std::string::npos;
}

// The root element's start tag in the stored text (behind the pass's declaration line).
std::string_view StartTagOf(std::string_view text) {
  const size_t open = text.find('<', text.starts_with("<?xml ") ? 1 : 0);
  const size_t close = open == std::string_view::npos ? open : StartTagEnd(text, open);
  return close == std::string_view::npos ? std::string_view() : text.substr(open, close - open);
}

// Whether a start tag names the XML-DSig or a XAdES namespace (in a declaration).
bool DeclaresSignatureNamespace(std::string_view startTag) {
  return startTag.find(kz4::uri::kXmlDsig) != std::string_view::npos ||
         startTag.find(kz4::uri::kXadesStart) != std::string_view::npos;
}

// text without its comments. In the re-serialised form every "<" of a value or of character data
// is escaped, so each "<!--" outside a processing instruction opens a comment, which ends at the
// first "-->"; a processing instruction's data is written as it was read and may hold either.
std::string WithoutComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    const bool instruction = text.substr(at, 2) == "<?";
    if (!instruction && text.substr(at, 4) != "<!--") {
      ++at;
      continue;
    }
    const std::string_view terminator = instruction ? "?>" : "-->";
    const size_t close = text.find(terminator, at + (instruction ? 2 : 4));
    const size_t end = close == std::string_view::npos ? text.size() : close + terminator.size();
    if (!instruction) {
      out.append(text, copied, at - copied);
      copied = end;
    }
    at = end;
  }
  out.append(text, copied);
  return out;
}

// The first declaration bytes of the declaration the document is handed out with, written over
// the one the pass wrote in front of text (never longer: the text is shortened in place).
void PutStoredDeclaration(std::string& text, size_t declaration) {
  text.replace(0, kPassDeclarationLength, kStoredDeclaration, declaration);
}

// The signed document made of the stored text in its own buffer: the signature span put in
// front of the root element's end tag (at rootEnd of the digested text, behind the pass's
// declaration line) and the declaration the document is handed out with (its first declaration
// bytes) written over the pass's. The stored and the signed text are each about the document's
// size and never both alive; the room measured for the stored text's pass holds the span for
// all but small documents, so only the declaration's text and the end tag move.
void SpliceSignature(std::string& stored, std::string_view span, size_t rootEnd,
                     size_t declaration) {
  stored.insert(kPassDeclarationLength + rootEnd, span);
  PutStoredDeclaration(stored, declaration);
}

// The stored text back from SpliceSignature's signed document.
void UnspliceSignature(std::string& signedDocument, size_t spanLength, size_t rootEnd,
                       size_t declaration) {
  signedDocument.replace(0, declaration, kPassDeclaration, kPassDeclarationLength);
  signedDocument.erase(kPassDeclarationLength + rootEnd, spanLength);
}

// Gives the pages of a large document's signature's passing blocks (the Ids read, the small
// texts and trees) back to the system once they are freed. The allocator keeps freed memory at
// its heap's top up to twice the largest block it has handed back (the document's copy the load
// took): they would stay resident beside the caller's buffer for the signed text.
// Small documents leave a few pages, not worth the system calls of giving them back.
void ReturnFreedPages(size_t documentSize) {
  constexpr size_t kWorthFrom = size_t{4} << 20;
#if defined(__GLIBC__)
  if (documentSize >= kWorthFrom) {
    malloc_trim(0);
  }
#else
  (void)documentSize;
#endif
}

// Levels the current route puts around the document when it signs it (its container's
// MyZOLMSignedFile and MyObject1): a document nested within this many levels of the readers'
// limit is refused there, and so must not be signed here.
constexpr size_t kContainerLevels = 2;

}  // namespace

bool KZ4XAdES::DigestStreamedDocument(std::optional<std::string>& failure) {
  failure.reset();
  m_streamedIds.Clear();
  m_streamedDigested = false;
  if (!m_streamed.Holds(m_signatureDocument) ||
      kz4::xades::DecideRoute(m_signatureDocument, kz4::xades::RoutePurpose::kEnvelopedSign,
                              m_canonicalMarks.size())
              .route != kz4::xades::Route::kStreaming) {
    return false;
  }
  const size_t bodyStart = StreamedDocument::BodyStart(m_signatureDocument);
  if (bodyStart == std::string::npos) {
    return false;
  }
  // The stored text as the current route leaves it: behind the re-serialisation's declaration.
  // The text behind it is the one digested and the one the signature is built beside; it is
  // not copied (a whole document more at the signature's peak).
  const std::string declarationBefore = m_signatureDocument.substr(0, bodyStart);
  m_signatureDocument.replace(0, bodyStart, kPassDeclaration);
  m_streamed.NoteNewDeclaration(m_signatureDocument);
  const std::string_view digested = std::string_view(m_signatureDocument).substr(
      kPassDeclarationLength);
  // The Ids its tree would show, read where the text stands (it stays in place until signed).
  if (!m_streamedIds.Read(digested, kz4::xml::kMaxElementDepth - kContainerLevels)) {
    m_signatureDocument.replace(0, kPassDeclarationLength, declarationBefore);
    m_streamed.NoteNewDeclaration(m_signatureDocument);
    return false;
  }
  const bool commented = digested.find("<!--") != std::string_view::npos;
  m_streamedDigested = true;
  const int32_t digestType = GetReferenceDigestType();
  // A same-document reference sees the document without its comments (all inside the root
  // element: the route decision lets no other through).
  failure = signing::DigestEnvelopedText(commented ? WithoutComments(digested) : digested,
                                         digestType, m_envelopedDigest);
  if (!failure) {
    m_envelopedDigestType = digestType;
  }
  return true;
}

void KZ4XAdES::PutStreamedDeclarationBack() noexcept {
  if (!m_streamedDigested || !m_signatureDocument.starts_with(kPassDeclaration)) {
    return;
  }
  PutStoredDeclaration(m_signatureDocument, m_hasXmlDeclaration ? kStoredDeclarationLength : 0);
  try {
    m_streamed.NoteNewDeclaration(m_signatureDocument);
  } catch (...) {
    // Memory ran out: without the note the text takes the current route, which reads any text.
    m_streamed.Forget();
  }
}

bool KZ4XAdES::StreamedSigningRoot(const signing::SignRequest& request, std::string& root) {
  root.clear();
  // The digest step of this very call took the stored text as it stands (nothing changes it
  // between the two steps). A document type declaration of plain entities the current route
  // writes in front of the signed text and its re-serialisation drops again: the stored text
  // names none of its entities (they stand expanded), and it declares nothing else.
  const bool plainDoctype =
      m_doctype.empty() ||
      kz4::xades::ReadPlainEntitySubset(m_doctype, 0).end == m_doctype.size();
  if (request.placement != signing::kEnveloped || request.AddsToDocument() ||
      !m_objectTypes.empty() || !plainDoctype || !m_streamedDigested ||
      !m_streamed.MayHold(m_signatureDocument) ||
      !m_signatureDocument.starts_with(kPassDeclaration) ||
      m_signatureDocument.size() == kPassDeclarationLength) {
    return false;
  }
  const std::string_view body =
      std::string_view(m_signatureDocument).substr(kPassDeclarationLength);
  const size_t tagEnd = body[0] == '<' ? StartTagEnd(body, 0) : std::string::npos;
  const size_t nameEnd = body.find_first_of(" >", 1);
  const size_t rootEnd = body.rfind("</");
  if (tagEnd == std::string::npos || nameEnd == std::string::npos ||
      rootEnd == std::string::npos || rootEnd < tagEnd) {
    return false;
  }
  // The document ends with the root element's end tag: nothing follows it.
  const size_t nameLength = nameEnd - 1;
  if (body.size() != rootEnd + 3 + nameLength || body.compare(rootEnd + 2, nameLength, body, 1,
                                                              nameLength) != 0) {
    return false;
  }
  root.assign(body, 0, tagEnd);
  root.append("</").append(body, 1, nameLength).append(">");
  return true;
}

std::optional<signing::SignFailureKind> KZ4XAdES::StoreAndCheckStreamed(
    signing::SignedOutcome outcome) {
  // The signature's text as the current route writes it inside the whole document: the
  // re-serialiser's output for an element depends on its ancestors only.
  std::string small;
  Reserialise(outcome.text, true, true, false, true, false, small);
  std::string().swap(outcome.text);
  CanonicalEnd(std::move(small), small, 1, nullptr, nullptr);
  signing::DropEmptyDefaultDeclaration(small, outcome.dsPrefix);
  // The current route loads the signed text again where it keeps a declaration, and that load
  // drops the signature's declarations of the XML-DSig and XAdES namespaces that repeat the
  // root's: the signature goes through the same pass beside the root's start tag.
  if (m_hasXmlDeclaration && DeclaresSignatureNamespace(StartTagOf(m_signatureDocument))) {
    std::string loaded;
    if (ReserialiseCheckedCanonically(*this, small, false, true, true, true, loaded) == 0) {
      small = std::move(loaded);
    }
  }
  const size_t smallTagEnd = StartTagEnd(small, kPassDeclarationLength);
  const size_t smallRootEnd = small.rfind("</");
  // A reference of the signature to an Id the document carries too is ambiguous in the whole
  // document: such a signature is judged there.
  const bool idsShared =
      smallTagEnd == std::string::npos || smallRootEnd == std::string::npos ||
      smallRootEnd < smallTagEnd ||
      m_streamedIds.NamesAnyReferenced(
          std::string_view(small).substr(smallTagEnd, smallRootEnd - smallTagEnd));
  m_streamedIds.Clear();
  m_envelopedText = std::move(outcome.signedInfoText);

  // The root element's start tag must have come back as it stands in the digested text (behind
  // the declaration the digest step wrote), which becomes the signed document in its place.
  size_t rootEnd = std::string::npos;
  bool shaped = false;
  {
    const std::string_view digested =
        std::string_view(m_signatureDocument).substr(kPassDeclarationLength);
    const size_t tagEnd = StartTagEnd(digested, 0);
    rootEnd = digested.rfind("</");
    shaped = small.starts_with(kPassDeclaration) && smallTagEnd != std::string::npos &&
             tagEnd != std::string::npos && rootEnd != std::string::npos &&
             smallRootEnd != std::string::npos && smallRootEnd >= smallTagEnd &&
             small.compare(kPassDeclarationLength, smallTagEnd - kPassDeclarationLength,
                           digested, 0, tagEnd) == 0 &&
             small.compare(smallRootEnd, std::string::npos, digested, rootEnd,
                           std::string::npos) == 0;
  }

  const size_t declaration = m_hasXmlDeclaration ? kStoredDeclarationLength : 0;
  // A signature judged in the whole document is not spliced here.
  const bool spliced = shaped && !idsShared;
  const std::string_view span =
      spliced ? std::string_view(small).substr(smallTagEnd, smallRootEnd - smallTagEnd)
              : std::string_view();
  if (spliced) {
    SpliceSignature(m_signatureDocument, span, rootEnd, declaration);
  }
  if (spliced &&
      CheckStreamedSignature(small, m_signatureDocument, declaration + rootEnd, span)) {
    // What the current route's reload of the signed text leaves (the load gives this very text
    // back), logged as that load logs it.
    if (m_hasXmlDeclaration) {
      m_envelopedDigest.clear();
      m_doctype.clear();
      m_elementNames.clear();
      m_emptyXmlnsElements.clear();
      if (m_log != nullptr) {
        const std::string loaded = kPassDeclaration + m_signatureDocument.substr(declaration);
        LogOperation("SetSignatureFile(%xi, %s)", 1u, loaded.c_str());
      }
    }
    m_canonicalMarks.clear();
    m_streamed.Note(m_signatureDocument);
    kz4::xades::NoteSignRoute(kz4::xades::Route::kStreaming);
    ReturnFreedPages(m_signatureDocument.size());
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return std::nullopt;
  }
  if (spliced) {
    UnspliceSignature(m_signatureDocument, span.size(), rootEnd, declaration);
  }
  // A signature the small check does not confirm goes the whole way: the signed document,
  // stored and verified as the current route stores and verifies it. The document before
  // signing, put back when it does not verify, is the digested text behind the declaration it
  // was loaded with.
  m_streamed.Forget();
  signing::SignedOutcome whole;
  // The signature spliced into a copy of the digested text; without a signature where it was to
  // stand, the verification refuses the document.
  whole.text = std::string_view(m_signatureDocument).substr(kPassDeclarationLength);
  if (rootEnd != std::string::npos && smallTagEnd != std::string::npos &&
      smallRootEnd != std::string::npos && smallRootEnd >= smallTagEnd) {
    whole.text.insert(rootEnd, small, smallTagEnd, smallRootEnd - smallTagEnd);
  }
  const std::string documentBefore = StoredDocumentBefore();
  m_streamedDigested = false;
  std::string().swap(m_signatureDocument);
  whole.signedInfoText = std::move(m_envelopedText);
  whole.dsPrefix = outcome.dsPrefix;
  return StoreAndCheck(std::move(whole), signing::kEnveloped, 0, documentBefore);
}

std::string KZ4XAdES::StoredDocumentBefore() const {
  // The streaming route's digest step changed only the declaration of the text it stored.
  if (m_streamedDigested && m_signatureDocument.starts_with(kPassDeclaration)) {
    const size_t declaration = m_hasXmlDeclaration ? kStoredDeclarationLength : 0;
    std::string before;
    before.reserve(declaration + m_signatureDocument.size() - kPassDeclarationLength);
    before.append(kStoredDeclaration, declaration)
        .append(m_signatureDocument, kPassDeclarationLength, std::string::npos);
    return before;
  }
  return m_signatureDocument;
}

bool KZ4XAdES::CheckStreamedSignature(const std::string& smallSigned,
                                      const std::string& signedDocument, size_t spanStart,
                                      std::string_view span) {
  // The splice: the declaration the signed document is handed out with, and the signature in
  // front of the root element's end tag, which ends the document.
  const size_t declaration = m_hasXmlDeclaration ? kStoredDeclarationLength : 0;
  const size_t spanEnd = spanStart + span.size();
  if (spanStart < declaration || spanEnd > signedDocument.size() ||
      signedDocument.compare(0, declaration, kStoredDeclaration, declaration) != 0 ||
      signedDocument.compare(spanStart, span.size(), span) != 0 ||
      signedDocument.compare(spanEnd, 2, "</") != 0 ||
      signedDocument.find('>', spanEnd) != signedDocument.size() - 1) {
    return false;
  }

  // The signature on its own tree: value, element, references (the signed properties among
  // them), coverage; then its one enveloped reference against the digest taken.
  KZ4XMLSignature reader(smallSigned.c_str(), 0);
  if (reader.signatureKind < 1) {
    return false;
  }
  m_epesVerifyResult = 0;
  if (verification::CheckValue(reader) || verification::CheckSignatureElement(reader)) {
    return false;
  }
  std::vector<verification::EnvelopedReference> enveloped;
  const verification::OutsideCheck checkOutside =
      [this](const xercesc::DOMNode* reference, const std::string& uri,
             const std::vector<unsigned char>& digest) {
        return VerifyOutsideReference(reference, uri, digest);
      };
  if (verification::CheckReferences(reader, checkOutside, enveloped, m_epesVerifyResult) ||
      verification::CheckCoverage(reader) || verification::NamesManifest(reader)) {
    return false;
  }
  if (enveloped.size() != 1 || !enveloped[0].xpath.empty() ||
      (enveloped[0].canonicalization != nullptr &&
       (enveloped[0].canonicalization->exclusive || enveloped[0].canonicalization->withComments))) {
    return false;
  }
  return !m_envelopedDigest.empty() && enveloped[0].digest == Base64TextToBytes(m_envelopedDigest);
}
