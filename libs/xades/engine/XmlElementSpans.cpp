/*
 * Finds the byte range of each element in one forward pass, without building a tree.
 * ScanElementSpans jumps from one "<" to the next, using MarkupEnd and After to get past each
 * construct. A start tag appends a span, and a stack of indexes ties each end tag to the innermost
 * element still open, whose span it completes. Any mismatch or unclosed construct gives up the
 * whole result.
 */
#include "XmlElementSpans.h"

#include <string>
#include <string_view>
#include <vector>

namespace kz4::xades {

namespace {

constexpr std::string_view kNameEnds = " \t\r\n/>";

// Just after the ">" that closes the markup opened at position, quotes and (for a document type
// declaration) its bracketed internal subset skipped; npos when it is not closed.
size_t MarkupEnd(std::string_view text, size_t position) {
  char quote = '\0';
  int brackets = 0;
  for (size_t i = position + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != '\0') {
      quote = c == quote ? '\0' : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets == 0) {
      // In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first ">" stands at bracket depth 1 and is passed
      // over; the last, at depth 0, ends the declaration.
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Just after the terminator that follows position; npos when it is missing.
size_t After(std::string_view text, size_t position, std::string_view terminator) {
  const size_t found = text.find(terminator, position);
  return found == std::string_view::npos ? found : found + terminator.size();
}

}  // namespace

std::optional<std::vector<ElementSpan>> ScanElementSpans(std::string_view text) {
  std::vector<ElementSpan> spans;
  std::vector<size_t> open;  // indexes into spans of the elements not yet closed
  size_t position = text.find('<');
  while (position != std::string_view::npos) {
    size_t next = std::string_view::npos;
    const std::string_view rest = text.substr(position);
    if (rest.starts_with("<!--")) {
      // The search starts behind the opening four characters, so their dashes cannot serve as part
      // of the terminator.
      next = After(text, position + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      next = After(text, position + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      next = After(text, position + 2, "?>");
    } else if (rest.starts_with("<!")) {
      next = MarkupEnd(text, position);
    } else if (rest.starts_with("</")) {
      next = MarkupEnd(text, position);
      if (next == std::string_view::npos || open.empty()) {
        return std::nullopt;
      }
      const size_t nameEnd = text.find_first_of(kNameEnds, position + 2);
      ElementSpan& closed = spans[open.back()];
      // MarkupEnd has found a ">", so nameEnd is always a real position, and "</a >" still yields
      // "a".
      if (text.substr(position + 2, nameEnd - position - 2) != closed.name) {
        return std::nullopt;
      }
      closed.endTagBegin = position;
      closed.end = next;
      open.pop_back();
    } else {
      next = MarkupEnd(text, position);
      if (next == std::string_view::npos) {
        return std::nullopt;
      }
      const size_t nameEnd = text.find_first_of(kNameEnds, position + 1);
      ElementSpan span;
      span.name = std::string(text.substr(position + 1, nameEnd - position - 1));
      span.begin = position;
      span.startTagEnd = next;
      // next - 1 is the ">", so next - 2 is the character before it: in "<a/>" next is 4 and
      // text[2] is the slash.
      span.emptyTag = text[next - 2] == '/';
      if (span.name.empty()) {
        return std::nullopt;
      }
      if (span.emptyTag) {
        span.endTagBegin = next;
        span.end = next;
        spans.push_back(std::move(span));
      } else {
        // Taken before the push, the size is the index the new span will get. Indexes stay valid
        // when spans grows and moves its elements, as pointers would not.
        open.push_back(spans.size());
        spans.push_back(std::move(span));
      }
    }
    if (next == std::string_view::npos) {
      return std::nullopt;
    }
    // Resuming at next keeps any "<" inside a comment, CDATA section or quoted attribute from
    // being read as markup.
    position = text.find('<', next);
  }
  if (!open.empty()) {
    return std::nullopt;
  }
  return spans;
}

}  // namespace kz4::xades
