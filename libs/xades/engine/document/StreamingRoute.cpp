#include "StreamingRoute.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <functional>
#include <optional>
#include <string>

#include "CanonicalTextForm.h"
#include "PlainEntitySubset.h"
#include "XmlPassCount.h"
#include "XmlUris.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kz4::xades {

namespace {

thread_local RouteCounts routeCounts;

std::atomic<bool>& ForcedFlag() {
  static std::atomic<bool> forced{false};
  return forced;
}

bool StartsWith(std::string_view text, size_t at, std::string_view literal) {
  return text.substr(at, literal.size()) == literal;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// The length of the well-formed UTF-8 sequence starting at at (no overlong forms, no
// surrogates, nothing beyond U+10FFFF); 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return 1;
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
    return 0;
  }
  if (at + follow >= text.size()) {
    return 0;
  }
  for (size_t k = 1; k <= follow; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return follow + 1;
}

// Whether the bytes from at on are well-formed UTF-8.
bool IsUtf8From(std::string_view text, size_t at) {
  while (at < text.size()) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

// The bytes the decision's scan stops at: markup, references, the "x" of a namespace
// declaration, and bytes beyond ASCII (each checked as UTF-8). One look-up per byte where
// sixteen bytes are not compared at a time (the last bytes of a text, a processor without SSE2).
constexpr std::array<bool, 256> kScanStops = [] {
  std::array<bool, 256> stops{};
  stops['<'] = true;
  stops['&'] = true;
  stops['x'] = true;
  for (size_t byte = 0x80; byte < 0x100; ++byte) {
    stops[byte] = true;
  }
  return stops;
}();

// The first stop at or behind at (the text's size when there is none). Sixteen bytes are
// judged at a time where the processor allows it, each with the byte behind it: a "<" stops the
// scan only before "!" or "?", an "x" only before "m" (of "xmlns"), as the scan's loop reads
// them; every other "<" and "x" would cost a stop of their own (one every twenty bytes or so of
// a typical document), for nothing.
size_t NextStop(std::string_view text, size_t at) {
  const char* const data = text.data();
  const size_t size = text.size();
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('<');
  const __m128i bang = _mm_set1_epi8('!');
  const __m128i question = _mm_set1_epi8('?');
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i x = _mm_set1_epi8('x');
  const __m128i m = _mm_set1_epi8('m');
  // The block and the block one byte further on: the last byte judged needs the one behind it.
  for (; at + 17 <= size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    const __m128i markup = _mm_and_si128(
        _mm_cmpeq_epi8(block, open),
        _mm_or_si128(_mm_cmpeq_epi8(next, bang), _mm_cmpeq_epi8(next, question)));
    const __m128i declaration =
        _mm_and_si128(_mm_cmpeq_epi8(block, x), _mm_cmpeq_epi8(next, m));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(markup, declaration), _mm_cmpeq_epi8(block, ampersand));
    // The high bit of a byte beyond ASCII stops the scan as a hit does.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hits, block)));
    if (mask != 0) {
      return at + static_cast<size_t>(std::countr_zero(mask));
    }
  }
#endif
  while (at < size && !kScanStops[static_cast<unsigned char>(data[at])]) {
    ++at;
  }
  return at;
}

// Whether pattern occurs in text: a skipping search, which looks at a fraction of the bytes.
bool Contains(std::string_view text, std::string_view pattern) {
  return std::search(text.begin(), text.end(),
                     std::boyer_moore_horspool_searcher(pattern.begin(), pattern.end())) !=
         text.end();
}

// Whether "<Signature" or ":Signature" occurs in text: one skipping search for the name, each
// find judged by the byte before it.
bool NamesSignatureElement(std::string_view text) {
  constexpr std::string_view kName = "Signature";
  const std::boyer_moore_horspool_searcher searcher(kName.begin(), kName.end());
  for (auto from = text.begin();;) {
    const auto found = std::search(from, text.end(), searcher);
    if (found == text.end()) {
      return false;
    }
    if (found != text.begin() && (found[-1] == '<' || found[-1] == ':')) {
      return true;
    }
    from = found + 1;
  }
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

// A reference both routes read to the same character: one of the five predefined entities, or a
// character reference (decimal or "x" and hexadecimal digits). Whether the character is one XML
// allows the parsers judge alike; a text they refuse goes the current route.
bool IsCharacterOrPredefinedReference(std::string_view text, size_t at) {
  // The character reference first: the most frequent reference of large texts ("&#13;" ending
  // every line of a base64 attachment), and none of the entities begins as it does.
  if (!StartsWith(text, at, "&#")) {
    return IsWrittenEscape(text, at) || StartsWith(text, at, "&apos;");
  }
  size_t i = at + 2;
  const bool hexadecimal = i < text.size() && text[i] == 'x';
  i += hexadecimal ? 1 : 0;
  const size_t digits = i;
  while (i < text.size() && i - digits < 8 &&
         ((text[i] >= '0' && text[i] <= '9') ||
          (hexadecimal &&
           ((text[i] >= 'a' && text[i] <= 'f') || (text[i] >= 'A' && text[i] <= 'F'))))) {
    ++i;
  }
  return i > digits && i < text.size() && text[i] == ';';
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

RouteDecision Current(CurrentRouteReason reason) { return {Route::kCurrent, reason}; }

// Whether the bytes in [from, to) are well-formed UTF-8 (a sequence may not cross to).
bool IsUtf8Span(std::string_view text, size_t from, size_t to) {
  return IsUtf8From(text.substr(0, to), from);
}

// Where the element content of text starts: the "<" of its first tag, behind the comments,
// processing instructions and declarations in front of it, each skipped whole (a "<" in their
// text is no tag); the text's size when there is none.
size_t RootStart(std::string_view text, size_t from) {
  const size_t start = RootElementStart(text.substr(from));
  return start == std::string_view::npos ? text.size() : from + start;
}

// What the scan of the content finds against the streaming route, and where the last comment or
// processing instruction it let through ends.
struct ScanFinding {
  CurrentRouteReason reason = CurrentRouteReason::kNone;
  size_t lastMiscEnd = 0;
};

// A comment or processing instruction opening at at, inside the root element: the position of
// its last byte, or npos when it does not close, holds a carriage return (the parsers hand its
// text on with line ends normalised, the current route keeps its bytes) or bytes that are not
// UTF-8.
size_t InnerMiscLast(std::string_view text, size_t at, std::string_view terminator) {
  // A comment's text starts behind "<!--", an instruction's target behind "<?".
  const size_t close = text.find(terminator, at + (terminator == "-->" ? 4 : 2));
  if (close == std::string_view::npos) {
    return close;
  }
  const size_t end = close + terminator.size();
  if (text.substr(at, end - at).find('\r') != std::string_view::npos ||
      !IsUtf8Span(text, at, end)) {
    return std::string_view::npos;
  }
  return end - 1;
}

// subset: the load's document type declaration the scan starts behind, whose entities the text
// may name (nullptr without one).
ScanFinding ScanContent(std::string_view text, size_t contentStart, RoutePurpose purpose,
                        const PlainEntitySubset* subset) {
  // The engine's own signed text loaded again keeps the route it had: none of these pass.
  const bool reload = purpose == RoutePurpose::kReload;
  const size_t rootStart = RootStart(text, contentStart);
  ScanFinding finding;
  for (size_t at = NextStop(text, contentStart); at < text.size(); at = NextStop(text, at + 1)) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const size_t length = Utf8SequenceLength(text, at);
      if (length == 0) {
        finding.reason = CurrentRouteReason::kNotUtf8;
        return finding;
      }
      at += length - 1;
      continue;
    }
    std::optional<CurrentRouteReason> found;
    // The byte behind the stop, read in place: the most frequent stop is a tag's "<".
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    const bool inside = at > rootStart && !reload;
    if (c == '<' && (next == '!' || next == '?')) {
      const bool comment = StartsWith(text, at, "<!--");
      const size_t last = !inside       ? std::string_view::npos
                          : comment     ? InnerMiscLast(text, at, "-->")
                          : next == '?' ? InnerMiscLast(text, at, "?>")
                                        : std::string_view::npos;
      if (last == std::string_view::npos) {
        found = next == '?' ? CurrentRouteReason::kProcessingInstruction
                            : CurrentRouteReason::kMarkupDeclaration;
      } else {
        at = last;
        finding.lastMiscEnd = last + 1;
        continue;
      }
    } else if (c == '<') {
      continue;
    } else if (c == '&' && !(!reload && IsCharacterOrPredefinedReference(text, at)) &&
               !(subset != nullptr && subset->Declares(text, at))) {
      found = CurrentRouteReason::kReference;
    } else if (c == 'x' && StartsWith(text, at, "xmlns") && IsEmptyDefaultDeclaration(text, at)) {
      found = CurrentRouteReason::kEmptyDefaultNamespace;
    }
    if (found) {
      // Bytes that are not UTF-8 anywhere in the text outrank what the scan finds.
      finding.reason = IsUtf8From(text, at) ? *found : CurrentRouteReason::kNotUtf8;
      return finding;
    }
  }
  // Every comment and processing instruction let through stands before the root element's end
  // tag, the last end tag of the text (one behind the root would hold that last "</" or follow it).
  const size_t lastEndTag = text.rfind("</");
  if (finding.lastMiscEnd != 0 &&
      (lastEndTag == std::string_view::npos || finding.lastMiscEnd > lastEndTag)) {
    finding.reason = CurrentRouteReason::kContentOutsideRoot;
  }
  return finding;
}

size_t PastBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) {
    ++at;
  }
  return at;
}

// The plain entity subset (PlainEntitySubset) declared behind the blanks from contentStart on,
// its bytes well-formed UTF-8; end 0 when there is none.
PlainEntitySubset LeadingPlainEntitySubset(std::string_view text, size_t contentStart) {
  const size_t open = PastBlanks(text, contentStart);
  PlainEntitySubset subset = ReadPlainEntitySubset(text, open);
  if (subset.end != 0 && !IsUtf8Span(text, open, subset.end)) {
    return PlainEntitySubset{};
  }
  return subset;
}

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
  // Both routes read a loaded text past its byte order mark and store it without one; a stored
  // text never begins with one.
  const size_t bodyStart = StartsWith(text, 0, kByteOrderMark) ? kByteOrderMark.size() : 0;
  if (bodyStart != 0 && purpose != RoutePurpose::kLoad) {
    return Current(CurrentRouteReason::kByteOrderMark);
  }
  const size_t declarationEnd = DeclarationEnd(text.substr(bodyStart));
  if (declarationEnd == std::string_view::npos) {
    return Current(CurrentRouteReason::kDeclarationForm);
  }
  const size_t contentStart = bodyStart + declarationEnd;
  // The declaration is checked as UTF-8 here, the rest as it is scanned.
  if (!IsUtf8Span(text, 0, contentStart)) {
    return Current(CurrentRouteReason::kNotUtf8);
  }
  // A load's document type declaration of plain entities, right behind the declaration: the scan
  // goes on behind it. Any other declaration is met by the scan, as before.
  const PlainEntitySubset subset = purpose == RoutePurpose::kLoad
                                       ? LeadingPlainEntitySubset(text, contentStart)
                                       : PlainEntitySubset{};
  const size_t scanStart = subset.end != 0 ? subset.end : contentStart;
  const ScanFinding finding =
      ScanContent(text, scanStart, purpose, subset.end != 0 ? &subset : nullptr);
  if (finding.reason != CurrentRouteReason::kNone) {
    return Current(finding.reason);
  }
  if ((purpose == RoutePurpose::kEnvelopedSign || purpose == RoutePurpose::kReload) &&
      NamesSignatureElement(text)) {
    return Current(CurrentRouteReason::kSignatureElement);
  }
  if (purpose == RoutePurpose::kReload &&
      (Contains(text, kz4::uri::kXmlDsig) || Contains(text, kz4::uri::kXadesStart))) {
    return Current(CurrentRouteReason::kSignatureNamespace);
  }
  RouteDecision decision{Route::kStreaming, CurrentRouteReason::kNone};
  if (subset.end != 0) {
    decision.documentTypeBegin = PastBlanks(text, contentStart);
    decision.documentTypeEnd = subset.end;
  }
  return decision;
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

RouteCounts RoutesTaken() { return routeCounts; }

void NoteLoadRoute(Route route) {
  ++(route == Route::kStreaming ? routeCounts.loadsStreamed : routeCounts.loadsCurrent);
}

void NoteSignRoute(Route route) {
  ++(route == Route::kStreaming ? routeCounts.signsStreamed : routeCounts.signsCurrent);
}

void NoteVerifyRoute(Route route) {
  ++(route == Route::kStreaming ? routeCounts.verifiesStreamed : routeCounts.verifiesCurrent);
}

}  // namespace kz4::xades
