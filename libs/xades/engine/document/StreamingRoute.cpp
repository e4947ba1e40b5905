#include "StreamingRoute.h"

#include <atomic>
#include <string>

#include "XmlPassCount.h"
#include "XmlUris.h"

namespace kz4::xades {

namespace {

std::atomic<bool>& ForcedFlag() {
  static std::atomic<bool> forced{false};
  return forced;
}

bool StartsWith(std::string_view text, size_t at, std::string_view literal) {
  return text.substr(at, literal.size()) == literal;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of the pseudo-attribute name in the declaration's body, or nullopt-like "\x01" when
// the name is absent; the body is what stands between "<?xml" and "?>".
std::string PseudoAttribute(std::string_view body, std::string_view name) {
  const size_t at = body.find(name);
  if (at == std::string_view::npos) {
    return "\x01";
  }
  size_t i = at + name.size();
  while (i < body.size() && IsBlank(body[i])) {
    ++i;
  }
  if (i >= body.size() || body[i] != '=') {
    return "\x02";
  }
  ++i;
  while (i < body.size() && IsBlank(body[i])) {
    ++i;
  }
  if (i >= body.size() || (body[i] != '"' && body[i] != '\'')) {
    return "\x02";
  }
  const size_t close = body.find(body[i], i + 1);
  if (close == std::string_view::npos) {
    return "\x02";
  }
  return std::string(body.substr(i + 1, close - i - 1));
}

// Where the content after a leading XML declaration starts: 0 without one, npos when the
// declaration is not version 1.0 in UTF-8 (named or by default).
size_t DeclarationEnd(std::string_view text) {
  if (!StartsWith(text, 0, "<?xml") || text.size() < 6 || !IsBlank(text[5])) {
    return 0;
  }
  const size_t close = text.find("?>");
  if (close == std::string_view::npos) {
    return std::string_view::npos;
  }
  const std::string_view body = text.substr(5, close - 5);
  if (PseudoAttribute(body, "version") != "1.0") {
    return std::string_view::npos;
  }
  std::string encoding = PseudoAttribute(body, "encoding");
  for (char& c : encoding) {
    c = LowerAscii(c);
  }
  if (encoding != "\x01" && encoding != "utf-8") {
    return std::string_view::npos;
  }
  return close + 2;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF).
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t follow = 0;
    unsigned long value = 0;
    unsigned long minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      follow = 1;
      value = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2;
      value = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3;
      value = lead & 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (i + follow >= text.size()) {
      return false;
    }
    for (size_t k = 1; k <= follow; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += follow + 1;
  }
  return true;
}

// The references the re-serialiser itself writes; a stored text carries no others.
bool IsWrittenEscape(std::string_view text, size_t at) {
  for (std::string_view escape : {"&amp;", "&lt;", "&gt;", "&quot;"}) {
    if (StartsWith(text, at, escape)) {
      return true;
    }
  }
  return false;
}

// An empty default-namespace declaration starting at at ("xmlns", blanks, "=", blanks, two equal
// quotes).
bool IsEmptyDefaultDeclaration(std::string_view text, size_t at) {
  size_t i = at + 5;
  while (i < text.size() && IsBlank(text[i])) {
    ++i;
  }
  if (i >= text.size() || text[i] != '=') {
    return false;
  }
  ++i;
  while (i < text.size() && IsBlank(text[i])) {
    ++i;
  }
  return i + 1 < text.size() && (text[i] == '"' || text[i] == '\'') && text[i + 1] == text[i];
}

// An attribute named "Id" in any case of its two letters (prefixed or not) starting its name
// behind at, which holds a blank or a colon.
bool IsIdAttribute(std::string_view text, size_t at) {
  return at + 4 < text.size() && LowerAscii(text[at + 1]) == 'i' &&
         LowerAscii(text[at + 2]) == 'd' && (text[at + 3] == '=' || IsBlank(text[at + 3]));
}

RouteDecision Current(CurrentRouteReason reason) { return {Route::kCurrent, reason}; }

}  // namespace

RouteDecision DecideRoute(std::string_view text, RoutePurpose purpose, size_t pendingMarks) {
  if (CurrentRouteForced()) {
    return Current(CurrentRouteReason::kForced);
  }
  if (text.empty()) {
    return Current(CurrentRouteReason::kEmpty);
  }
  if (pendingMarks != 0) {
    return Current(CurrentRouteReason::kPendingMarks);
  }
  if (text.find('\0') != std::string_view::npos) {
    return Current(CurrentRouteReason::kZeroByte);
  }
  if (StartsWith(text, 0, "\xEF\xBB\xBF")) {
    return Current(CurrentRouteReason::kByteOrderMark);
  }
  const size_t contentStart = DeclarationEnd(text);
  if (contentStart == std::string_view::npos) {
    return Current(CurrentRouteReason::kDeclarationForm);
  }
  if (!IsUtf8(text)) {
    return Current(CurrentRouteReason::kNotUtf8);
  }
  // A stored text, read for signing or verifying, carries the escapes its re-serialisation wrote
  // (verification digests the document through that same re-serialisation).
  const bool escapesAllowed =
      purpose == RoutePurpose::kEnvelopedSign || purpose == RoutePurpose::kVerify;
  // The signature's Ids are made unique among those of the whole document; the streaming
  // route builds it beside the root element alone, which does not show them.
  const bool idsMatter = purpose == RoutePurpose::kEnvelopedSign;
  const char* const watched = idsMatter ? "<&x :" : "<&x";
  for (size_t at = text.find_first_of(watched, contentStart); at != std::string_view::npos;
       at = text.find_first_of(watched, at + 1)) {
    const char c = text[at];
    if ((c == ' ' || c == ':') && idsMatter && IsIdAttribute(text, at)) {
      return Current(CurrentRouteReason::kIdAttribute);
    }
    if (c == '<' && StartsWith(text, at + 1, "!")) {
      return Current(CurrentRouteReason::kMarkupDeclaration);
    }
    if (c == '<' && StartsWith(text, at + 1, "?")) {
      return Current(CurrentRouteReason::kProcessingInstruction);
    }
    // The engine writes the line breaks of base64 values in a signature as "&#xD;" and line feeds.
    const bool signatureLineBreak =
        purpose == RoutePurpose::kVerify && StartsWith(text, at, "&#xD;");
    if (c == '&' && !(escapesAllowed && IsWrittenEscape(text, at)) && !signatureLineBreak) {
      return Current(CurrentRouteReason::kReference);
    }
    if (c == 'x' && StartsWith(text, at, "xmlns") && IsEmptyDefaultDeclaration(text, at)) {
      return Current(CurrentRouteReason::kEmptyDefaultNamespace);
    }
  }
  if (purpose == RoutePurpose::kEnvelopedSign &&
      (text.find("<Signature") != std::string_view::npos ||
       text.find(":Signature") != std::string_view::npos)) {
    return Current(CurrentRouteReason::kSignatureElement);
  }
  if (purpose != RoutePurpose::kVerify &&
      (text.find(kz4::uri::kXmlDsig) != std::string_view::npos ||
       text.find("http://uri.etsi.org/01903") != std::string_view::npos)) {
    return Current(CurrentRouteReason::kSignatureNamespace);
  }
  return {Route::kStreaming, CurrentRouteReason::kNone};
}

const char* ReasonName(CurrentRouteReason reason) {
  switch (reason) {
    case CurrentRouteReason::kNone:
      return "none";
    case CurrentRouteReason::kForced:
      return "forced";
    case CurrentRouteReason::kEmpty:
      return "empty";
    case CurrentRouteReason::kZeroByte:
      return "zero byte";
    case CurrentRouteReason::kByteOrderMark:
      return "byte order mark";
    case CurrentRouteReason::kDeclarationForm:
      return "declaration form";
    case CurrentRouteReason::kNotUtf8:
      return "not UTF-8";
    case CurrentRouteReason::kMarkupDeclaration:
      return "markup declaration";
    case CurrentRouteReason::kReference:
      return "reference";
    case CurrentRouteReason::kProcessingInstruction:
      return "processing instruction";
    case CurrentRouteReason::kEmptyDefaultNamespace:
      return "empty default namespace";
    case CurrentRouteReason::kSignatureNamespace:
      return "signature namespace";
    case CurrentRouteReason::kPendingMarks:
      return "pending marks";
    case CurrentRouteReason::kNotStored:
      return "not stored by the streaming route";
    case CurrentRouteReason::kIdAttribute:
      return "Id attribute";
    case CurrentRouteReason::kSignatureElement:
      return "Signature element";
    case CurrentRouteReason::kNotFirstSignature:
      return "not the first signature";
    case CurrentRouteReason::kTagsUnread:
      return "tags unread";
    case CurrentRouteReason::kContentOutsideRoot:
      return "content outside the root";
    case CurrentRouteReason::kSignatureCount:
      return "signature count";
    case CurrentRouteReason::kSignatureNotAmongRootChildren:
      return "signature not among the root's children";
    case CurrentRouteReason::kSignedInfoOutsideSignature:
      return "SignedInfo outside the signature";
    case CurrentRouteReason::kReferenceForm:
      return "reference form";
    case CurrentRouteReason::kManifest:
      return "manifest";
  }
  return "unknown";
}

void ForceCurrentRoute(bool forced) { ForcedFlag() = forced; }

bool CurrentRouteForced() { return ForcedFlag(); }

uint64_t WholeDocumentPasses() { return kz4::xml::PassesCounted(); }

void CountPassesFrom(size_t bytes) { kz4::xml::CountPassesFrom(bytes); }

}  // namespace kz4::xades
