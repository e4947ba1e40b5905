// The signature document: loading it in one normalised form, handing it out and parsing it for
// the members that edit it.
#include <cstring>
#include <string>
#include <utility>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "BoundaryGuard.h"
#include "CanonicalMarkRestore.h"
#include "CanonicalTextForm.h"
#include "ContentOutsideRoot.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSignature.h"
#include "KZ4XMLSignatureChecks.h"
#include "SettingsReadingScope.h"
#include "StreamingRoute.h"
#include "Utf.h"
#include "XmlDocumentDecoder.h"
#include "XmlDocumentEncoding.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"
#include "XmlRepair.h"
#include "XmlText.h"
#include "common/Base64Text.h"

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// True when the first "<" of the text opens an XML declaration.
bool BeginsWithDeclaration(std::string_view text) {
  const size_t open = text.find('<');
  return open != std::string_view::npos && text.substr(open).starts_with("<?xml");
}

// The text with the blanks dropped that stand before the root between its XML declaration,
// comments and processing instructions. The repair pass hides them like other bytes outside the
// root, and then reads nothing; a document type declaration and what follows stay as they are.
std::string WithoutPrologBlanks(std::string_view text) {
  std::string out;
  size_t at = 0;
  for (;;) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
    const std::string_view rest = text.substr(at);
    const std::string_view end = rest.starts_with("<?")     ? "?>"
                                 : rest.starts_with("<!--") ? "-->"
                                                            : "";
    const size_t close = end.empty() ? std::string_view::npos : rest.find(end, 2);
    if (close == std::string_view::npos) {
      break;
    }
    out.append(rest.substr(0, close + end.size()));
    at += close + end.size();
  }
  out.append(text.substr(at));
  return out;
}

// True when a text the strict reading refused reads only by taking a markup character as text
// once the blanks before its root are dropped (the repair pass reads nothing with them hidden).
bool ReadsOnlyWithMarkupAsTextBehindProlog(const std::string& text) {
  const std::string probe = WithoutPrologBlanks(text);
  if (probe.size() == text.size()) {
    return false;
  }
  return KZ4XMLObject::readsOnlyWithMarkupAsText(probe.c_str());
}

// Why the reader refused the text, for the refusal: a markup character that only a repair would
// take as text (also behind a declaration, comment or instruction), else the reader's place and
// word; and for a text that declares no encoding yet is not UTF-8, the advice to declare it.
std::string NotReadReason(const std::string& text, const KZ4XMLObject& refused) {
  // The reader's own word on bytes outside the encoding quotes them, and names its buffer's
  // place rather than the byte's.
  if (std::string encoding = kz4::xml::UndeclaredEncodingReason(text); !encoding.empty()) {
    return encoding;
  }
  if (KZ4XMLObject::readsOnlyWithMarkupAsText(text.c_str()) ||
      ReadsOnlyWithMarkupAsTextBehindProlog(text)) {
    return kz4::xml::MarkupReason(text, kz4::xml::MarkupTakenAsText(text));
  }
  return refused.parseFailure().empty() ? std::string()
                                        : " The reader stops at " + refused.parseFailure() + ".";
}

// Writes the document type declaration as the document gave it over the one the DOM serialiser
// wrote: the serialiser rebuilds the internal subset, quoting every literal with '"' (a literal
// that holds '"' then no longer parses). The serialiser writes the rebuilt subset between "["
// and "]>"; a text where that is not found is left as it is.
void PutGivenDocumentType(std::string& serialised, const xercesc::DOMDocument* document,
                          const std::string& given) {
  const xercesc::DOMDocumentType* type = document != nullptr ? document->getDoctype() : nullptr;
  const size_t start = serialised.find("<!DOCTYPE");
  if (given.empty() || type == nullptr || start == std::string::npos) {
    return;
  }
  size_t end = std::string::npos;
  const XMLCh* subset = type->getInternalSubset();
  if (subset == nullptr || *subset == 0) {
    end = MarkupDeclarationEnd(serialised, start);
  } else {
    const std::string written = "[" + kz4::xml::FromXml(subset) + "]>";
    const size_t at = serialised.find(written, start);
    end = at == std::string::npos ? at : at + written.size();
  }
  if (end != std::string::npos) {
    serialised.replace(start, end - start, given);
  }
}

}  // namespace

bool KZ4XAdES::SetSignatureFile(int32_t mode, const char* source) try {
  return LoadSignatureDocument(mode, source, true);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetSignatureFile", false);
}

bool KZ4XAdES::SetSignatureFile2(int32_t mode, const char* source) try {
  return LoadSignatureDocument(mode, source, false);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetSignatureFile2", false);
}

bool KZ4XAdES::LoadSignatureDocument(int32_t mode, const char* source, bool noteDeclaration) {
  // The load's passes take their bounds from one state of the settings files, each looked at once.
  const kz4::settings::SettingsReadingScope settingsOnce;
  m_envelopedDigest.clear();
  m_signatureDocument.clear();
  m_error.SetLastError(KZ4ER_OK, nullptr);

  // A text handed over in memory is read where it stands: it is copied only for the current
  // route, which changes its copy (the streaming route's one pass only reads it). A text lying in
  // the stored document's buffer, which the load frees, is copied first.
  if (mode == 1 && source != nullptr &&
      (source < m_signatureDocument.data() ||
       source > m_signatureDocument.data() + m_signatureDocument.capacity())) {
    const std::string_view given(source);
    if (std::string refusal = kz4::xml::Utf16InMemoryRefusal(given); !refusal.empty()) {
      return RefuseUndecodedText(refusal);
    }
    kz4::xml::DecodedDocument decoded = kz4::xml::DecodeDocument(given);
    if (!decoded.refusal.empty()) {
      return RefuseUndecodedText(decoded.refusal);
    }
    if (decoded.utf8) {
      return LoadDecodedText(std::move(*decoded.utf8), mode, source, noteDeclaration,
                             kz4::xades::RoutePurpose::kLoad);
    }
    if (const std::optional<bool> loaded = LoadBeforeCurrentRoute(
            given, mode, source, noteDeclaration, kz4::xades::RoutePurpose::kLoad)) {
      return *loaded;
    }
    return LoadOnCurrentRoute(std::string(given), mode, source);
  }
  std::string text;
  if (source == nullptr || ReadSignatureDocument(mode, source, text) < 0) {
    RecordFailure(KZ4ER_XADES_READ_FAILED, "SetSignatureFile - error file read(0)");
    return false;
  }
  return LoadSignatureText(std::move(text), mode, source, noteDeclaration,
                           kz4::xades::RoutePurpose::kLoad);
}

bool KZ4XAdES::ReloadSignatureDocument(std::string text) try {
  // Read as SetSignatureFile2(1, text.c_str()) reads it: up to the first zero byte.
  text.resize(std::strlen(text.c_str()));
  m_envelopedDigest.clear();
  m_signatureDocument.clear();
  m_error.SetLastError(KZ4ER_OK, nullptr);
  // The log line names the text as given: only a log keeps a copy of it alive meanwhile.
  const std::string logged = m_log != nullptr ? text : std::string();
  return LoadSignatureText(std::move(text), 1, logged.c_str(), false,
                           kz4::xades::RoutePurpose::kReload);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetSignatureFile2", false);
}

bool KZ4XAdES::LoadSignatureText(std::string text, int32_t mode, const char* source,
                                 bool noteDeclaration, kz4::xades::RoutePurpose purpose) {
  kz4::xml::DecodedDocument decoded = kz4::xml::DecodeDocument(text);
  if (!decoded.refusal.empty()) {
    return RefuseUndecodedText(decoded.refusal);
  }
  if (decoded.utf8) {
    text = std::move(*decoded.utf8);
  }
  return LoadDecodedText(std::move(text), mode, source, noteDeclaration, purpose);
}

bool KZ4XAdES::RefuseUndecodedText(const std::string& refusal) {
  RecordFailure(KZ4ER_XML_NOT_WELL_FORMED,
                ("SetSignatureFile; File not valid (1)." + refusal).c_str());
  return false;
}

bool KZ4XAdES::LoadDecodedText(std::string text, int32_t mode, const char* source,
                               bool noteDeclaration, kz4::xades::RoutePurpose purpose) {
  if (const std::optional<bool> loaded =
          LoadBeforeCurrentRoute(text, mode, source, noteDeclaration, purpose)) {
    return *loaded;
  }
  return LoadOnCurrentRoute(std::move(text), mode, source);
}

std::optional<bool> KZ4XAdES::LoadBeforeCurrentRoute(std::string_view text, int32_t mode,
                                                     const char* source, bool noteDeclaration,
                                                     kz4::xades::RoutePurpose purpose) {
  // Emptied before; its buffer goes only now: a source that may lie in it is read already (a
  // text read where it stands lies elsewhere).
  std::string().swap(m_signatureDocument);
  // The trees kept for the archive stamps and the signatures of the text before go with it.
  DropStampedParse();
  DropVerifyReader();
  m_doctype.clear();
  m_declaredOnlyIds.clear();
  m_elementNames.clear();
  m_emptyXmlnsElements.clear();
  m_streamed.Forget();
  if (noteDeclaration) {
    m_hasXmlDeclaration = BeginsWithDeclaration(text);
  }
  // A zero byte is no character of an XML document, and the readers stop at it: a text read
  // from a file or base64 with one would be verified as far as it and stored and handed out
  // whole.
  if (text.find('\0') != std::string_view::npos) {
    RecordFailure(KZ4ER_XML_NOT_WELL_FORMED, "SetSignatureFile; File not valid (1).");
    return false;
  }
  // Both routes would drop it silently: what the readers show would differ from what xmlsec1
  // and any other parser read.
  if (kz4::xades::ContentOutsideRoot(text)) {
    RecordFailure(KZ4ER_XADES_CONTENT_OUTSIDE_ROOT,
                  (std::string("SetSignatureFile") + kz4::xades::kContentOutsideRootText).c_str());
    return false;
  }
  // A text both routes store alike takes one pass; a text that pass refuses goes the current
  // route, which refuses it with its own code.
  const kz4::xades::RouteDecision decision =
      kz4::xades::DecideRoute(text, purpose, m_canonicalMarks.size());
  if (decision.route == kz4::xades::Route::kStreaming && KeepDocumentType(text, decision)) {
    if (LoadStreamed(text.data())) {
      kz4::xades::NoteLoadRoute(kz4::xades::Route::kStreaming);
      LogOperation("SetSignatureFile(%xi, %s)", static_cast<unsigned>(mode), source);
      m_error.SetLastError(KZ4ER_OK, nullptr);
      return true;
    }
    // The current route records the declaration again as it reads the text.
    m_doctype.clear();
  }
  return std::nullopt;
}

bool KZ4XAdES::LoadOnCurrentRoute(std::string text, int32_t mode, const char* source) {
  CanonicalStart(text, text, &m_doctype, 0, &m_elementNames, &m_emptyXmlnsElements);
  // The names serve only to write back xmlns="" declarations; without any they are not kept.
  if (m_emptyXmlnsElements.empty()) {
    std::vector<std::string>().swap(m_elementNames);
  }

  // A text that does not parse is refused before it is re-serialised. The text goes before its
  // tree is written out, and the tree before the re-serialisation: one of them is alive at a time.
  {
    KZ4XMLObject check;
    if (check.setXml(text.c_str(), true) < 0) {
      RestoreCanonicalMarks(m_canonicalMarks, text, MarkRestoreForm::kReplaced);
      RecordFailure(KZ4ER_XML_NOT_WELL_FORMED,
                    ("SetSignatureFile; File not valid (1)." + NotReadReason(text, check)).c_str());
      return false;
    }
    m_declaredOnlyIds = DeclaredOnlyIds(check.getDocument());
    std::string().swap(text);
    text = check.getXml();
    PutGivenDocumentType(text, check.getDocument(), m_doctype);
  }
  if (Reserialise(text, false, false, true, true, true, text) < 0) {
    RecordFailure(KZ4ER_XADES_PARSE_FAILED, "SetSignatureFile error file parse(2)");
    return false;
  }
  // The re-serialisation writes its own declaration and line break; the stored text starts at
  // the root element.
  StripXmlDeclaration(text);
  // A mark spelt by the document itself beside the one put in: the text is not stored rather
  // than stored with a reference's text moved elsewhere.
  if (MarkRepeated(m_canonicalMarks, text)) {
    m_canonicalMarks.clear();
    RecordFailure(KZ4ER_XADES_PARSE_FAILED, "SetSignatureFile error file parse(2)");
    return false;
  }
  CanonicalEnd(std::move(text), text, 1, nullptr, nullptr);
  CanonicalXmlns(std::move(text), text);
  kz4::xades::NoteLoadRoute(kz4::xades::Route::kCurrent);
  LogOperation("SetSignatureFile(%xi, %s)", static_cast<unsigned>(mode), source);
  if (m_hasXmlDeclaration) {
    // Written in front while the text is copied once, instead of shifting it all afterwards.
    m_signatureDocument.reserve(sizeof(kXmlDeclaration) - 1 + text.size());
    m_signatureDocument.append(kXmlDeclaration).append(text);
  } else {
    m_signatureDocument = std::move(text);
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

bool KZ4XAdES::KeepDocumentType(std::string_view text, const kz4::xades::RouteDecision& decision) {
  if (decision.documentTypeEnd == 0) {
    return true;
  }
  // Kept as the current route's marking scan keeps it, for the members that write it back.
  const size_t end = MarkupDeclarationEnd(text, decision.documentTypeBegin);
  if (end != decision.documentTypeEnd) {
    return false;
  }
  m_doctype.assign(text.substr(decision.documentTypeBegin, end - decision.documentTypeBegin));
  return true;
}

bool KZ4XAdES::LoadStreamed(const char* text) {
  std::string stored;
  // Comments stay in the stored text, as the current route puts them back into it.
  if (ReserialiseCheckedCanonically(*this, text, false, true, true, true, stored, true) < 0) {
    return false;
  }
  // The pass writes its own declaration and line break; the stored text starts at the root
  // element, behind the declaration the document is handed out with.
  const size_t root = stored.find('<', 1);
  if (!stored.starts_with("<?xml ") || root == std::string::npos) {
    return false;
  }
  const size_t declaration = m_hasXmlDeclaration ? sizeof(kXmlDeclaration) - 1 : 0;
  if (declaration > root) {
    return false;
  }
  // The declaration is written over the end of the pass's own, so the text is not copied.
  stored.replace(0, root, kXmlDeclaration, declaration);
  m_signatureDocument = std::move(stored);
  m_streamed.Note(m_signatureDocument);
  return true;
}

bool KZ4XAdES::GetSigned(char* buffer, uint32_t* size, int32_t mode) try {
  CanonicalXmlns(std::move(m_signatureDocument), m_signatureDocument);
  if ((mode != 1 && mode != 2) || size == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, nullptr);
    return false;
  }
  std::string encoded;
  if (mode == 2) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_signatureDocument.data());
    encoded = BytesToBase64Text({bytes, bytes + m_signatureDocument.size()});
  }
  const std::string& output = mode == 1 ? m_signatureDocument : encoded;
  if (!output.empty() && buffer != nullptr && *size >= output.size()) {
    std::memcpy(buffer, output.c_str(), output.size() + 1);
  }
  *size = static_cast<uint32_t>(output.size());
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetSigned", false);
}

bool KZ4XAdES::GetSigned2(char16_t* buffer, uint32_t* size, int32_t mode) try {
  if (mode != 1 || size == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (m_signatureDocument.empty()) {
    *size = 0;
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, "Signature doas not exist.");
    return false;
  }
  const std::string narrow(m_signatureDocument.c_str());
  if (!narrow.empty() && buffer != nullptr && *size >= narrow.size()) {
    // UTF-16 never needs more units than the UTF-8 text has bytes.
    const std::u16string wide = kz4::text::ToUtf16Lenient(narrow);
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  }
  *size = static_cast<uint32_t>(narrow.size());
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetSigned2", false);
}

bool KZ4XAdES::GetNumberOfSignatures(int32_t* count) try {
  if (count == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (m_signatureDocument.empty()) {
    *count = 0;
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, "Singnature is not found(GetNumberOfSignatures-1)");
    return false;
  }
  KZ4XMLSignature reader(m_signatureDocument.c_str(), 0);
  if (reader.signatureKind < 1) {
    *count = 0;
    m_error.SetLastError(KZ4ER_XADES_INCORRECT,
                         "Singnature file incorrect(GetNumberOfSignatures-2)");
    return false;
  }
  const int32_t found = reader.Count();
  if (found < 0) {
    m_error.SetLastError(KZ4ER_XADES_INCORRECT,
                         "Singnature file incorrect(GetNumberOfSignatures-3)");
    return false;
  }
  *count = found;
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetNumberOfSignatures", false);
}

xercesc::DOMDocument* KZ4XAdES::GetSignatureDocument(xercesc::XercesDOMParser* parser,
                                                     int32_t mode) {
  using kz4::xml::ToXml;
  using kz4::xml::XmlPtr;
  if (mode == 0) {
    xercesc::DOMImplementation* core =
        xercesc::DOMImplementationRegistry::getDOMImplementation(XmlPtr(ToXml("Core")));
    if (core == nullptr) {
      m_error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);
      return nullptr;
    }
    xercesc::DOMDocument* document =
        core->createDocument(nullptr, XmlPtr(ToXml("ZOLMSignedFile")), nullptr);
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return document;
  }
  if (mode != 1 || parser == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return nullptr;
  }
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_XML_NO_SIGNATURE_DOCUMENT,
                         "Call SetSignatureDocument first (kz4xmldsig-703)");
    return nullptr;
  }
  kz4::xml::MakeSafe(*parser);
  parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
  parser->setDoNamespaces(true);
  parser->setDoSchema(false);
  parser->setValidationSchemaFullChecking(false);
  bool parsed = false;
  try {
    // Without the terminating zero: the parser would take it for content after the root.
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(m_signatureDocument.data()),
                                     m_signatureDocument.size(), "KZ4XMLObject buf");
    kz4::xml::CountPass(m_signatureDocument.size());
    parser->parse(input);
    parsed = parser->getErrorCount() == 0 && parser->getDocument() != nullptr;
  } catch (...) {
    parsed = false;
  }
  if (!parsed) {
    KZ4XML::SetLastError(KZ4ER_XML_NOT_WELL_FORMED);
    return nullptr;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return parser->getDocument();
}
