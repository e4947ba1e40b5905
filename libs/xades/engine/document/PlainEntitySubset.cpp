/*
 * Reads a DOCTYPE by position, each helper taking an offset and returning the offset behind what
 * it matched. ReadPlainEntitySubset steps through the internal subset one entity at a time, and
 * the first construct of another form gives up the whole declaration. The scan of the content
 * later asks Declares whether a reference names one of the entities collected here.
 */
#include "PlainEntitySubset.h"

#include <algorithm>

namespace kz4::xades {

namespace {

// A carriage return is not a blank here, so a declaration with one between its parts is not
// accepted.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool IsNameCharacter(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

size_t PastBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) {
    ++at;
  }
  return at;
}

// The end of the name starting at at; at itself when none starts there.
size_t NameEnd(std::string_view text, size_t at) {
  if (at >= text.size() || !IsNameStart(text[at])) {
    return at;
  }
  while (at < text.size() && IsNameCharacter(text[at])) {
    ++at;
  }
  return at;
}

bool IsPredefined(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// Behind the ">" of the entity declaration opening at at, with its name added to names; 0 when
// it is not one of plain text.
size_t PastEntityDeclaration(std::string_view text, size_t at, std::vector<std::string>& names) {
  // Failure can be 0 because a real end lies behind the opening literal.
  constexpr std::string_view kOpen = "<!ENTITY";
  if (text.substr(at, kOpen.size()) != kOpen) {
    return 0;
  }
  at += kOpen.size();
  const size_t nameStart = PastBlanks(text, at);
  const size_t nameEnd = NameEnd(text, nameStart);
  // A blank must follow the keyword, and a parameter entity fails here since "%" starts no name.
  if (nameStart == at || nameEnd == nameStart || nameEnd >= text.size() ||
      IsPredefined(text.substr(nameStart, nameEnd - nameStart))) {
    return 0;
  }
  const size_t quoteAt = PastBlanks(text, nameEnd);
  // An external entity stops here: SYSTEM or PUBLIC stands where the quote must be.
  if (quoteAt == nameEnd || quoteAt >= text.size() ||
      (text[quoteAt] != '"' && text[quoteAt] != '\'')) {
    return 0;
  }
  // The value ends at the same quote that opened it, so the other kind may stand inside.
  const size_t close = text.find(text[quoteAt], quoteAt + 1);
  if (close == std::string_view::npos ||
      text.substr(quoteAt + 1, close - quoteAt - 1).find_first_of("&<%\r") !=
          std::string_view::npos) {
    return 0;
  }
  const size_t end = PastBlanks(text, close + 1);
  if (end >= text.size() || text[end] != '>') {
    return 0;
  }
  names.emplace_back(text.substr(nameStart, nameEnd - nameStart));
  return end + 1;
}

}  // namespace

bool PlainEntitySubset::Declares(std::string_view text, size_t at) const {
  // The caller has seen the "&" at at. For "&ab;" at 0 the name ends at 3, where the ";" must
  // stand; "&#13;" fails at once, as "#" starts no name.
  const size_t nameEnd = NameEnd(text, at + 1);
  if (nameEnd == at + 1 || nameEnd >= text.size() || text[nameEnd] != ';') {
    return false;
  }
  const std::string_view name = text.substr(at + 1, nameEnd - at - 1);
  return std::find(names.begin(), names.end(), name) != names.end();
}

PlainEntitySubset ReadPlainEntitySubset(std::string_view text, size_t at) {
  constexpr std::string_view kOpen = "<!DOCTYPE";
  PlainEntitySubset subset;
  if (text.substr(at, kOpen.size()) != kOpen) {
    return subset;
  }
  at += kOpen.size();
  // The document type's name may carry a prefix: a parser that does not validate only reads it.
  const size_t nameStart = PastBlanks(text, at);
  size_t nameEnd = NameEnd(text, nameStart);
  if (nameEnd != nameStart && nameEnd < text.size() && text[nameEnd] == ':') {
    // For "a:b" the end moves from 1 to 3; with no name behind the colon it falls back to
    // nameStart, which the next check refuses.
    nameEnd = NameEnd(text, nameEnd + 1) == nameEnd + 1 ? nameStart : NameEnd(text, nameEnd + 1);
  }
  if (nameStart == at || nameEnd == nameStart) {
    return subset;
  }
  at = PastBlanks(text, nameEnd);
  if (at >= text.size() || text[at] != '[') {
    return subset;
  }
  for (at = PastBlanks(text, at + 1); at < text.size() && text[at] != ']';
       at = PastBlanks(text, at)) {
    at = PastEntityDeclaration(text, at, subset.names);
    if (at == 0) {
      // Names already collected go too, so a refused declaration leaves nothing for Declares to
      // match.
      subset.names.clear();
      return subset;
    }
  }
  // Text that ran out before "]" keeps at at its size and is refused below.
  at = at < text.size() ? PastBlanks(text, at + 1) : at;
  if (at >= text.size() || text[at] != '>') {
    subset.names.clear();
    return subset;
  }
  subset.end = at + 1;
  return subset;
}

}  // namespace kz4::xades
