/*
 * Finds elements by scanning the bytes for tags, without building a tree. WalkElementSpans jumps
 * from one "<" to the next, keeps a stack of the elements still open and reports each start and
 * each completed element to its callbacks. ScanElementSpans runs on that walk and gathers the
 * spans in start tag order. All positions are offsets into the text passed in.
 */
#include "XmlElementSpans.h"

#include <string>
#include <string_view>
#include <vector>

#include "CanonicalTextForm.h"

namespace kz4::xades {

namespace {

constexpr std::string_view kNameEnds = " \t\r\n/>";

}  // namespace

size_t MarkupEnd(std::string_view text, size_t position) {
  if (text.substr(position, 2) == "<!") {
    return MarkupDeclarationEnd(text, position);
  }
  // Holds the quote character that opened the current value, so a ">" or the other kind of quote
  // inside it is passed over: <a b="x>y"> ends at its last ">".
  char quote = '\0';
  for (size_t i = position + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != '\0') {
      quote = c == quote ? '\0' : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

size_t AfterTerminator(std::string_view text, size_t position, std::string_view terminator) {
  const size_t found = text.find(terminator, position);
  return found == std::string_view::npos ? found : found + terminator.size();
}

bool WalkElementSpans(std::string_view text, const ElementWalker& walker) {
  struct Open {
    std::string_view name;
    size_t begin;
    size_t startTagEnd;
  };
  std::vector<Open> open;  // the elements not yet closed, the innermost last
  size_t position = text.find('<');
  while (position != std::string_view::npos) {
    size_t next = std::string_view::npos;
    const std::string_view rest = text.substr(position);
    // Comments and CDATA sections are tested before the general "<!", which would match them too.
    // Each search starts behind the opener, so "<!-->" does not count as a closed comment.
    if (rest.starts_with("<!--")) {
      next = AfterTerminator(text, position + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      next = AfterTerminator(text, position + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      next = AfterTerminator(text, position + 2, "?>");
    } else if (rest.starts_with("<!")) {
      next = MarkupEnd(text, position);
    } else if (rest.starts_with("</")) {
      next = MarkupEnd(text, position);
      if (next == std::string_view::npos || open.empty()) {
        return false;
      }
      const size_t nameEnd = text.find_first_of(kNameEnds, position + 2);
      const Open closing = open.back();
      if (text.substr(position + 2, nameEnd - position - 2) != closing.name) {
        return false;
      }
      open.pop_back();
      if (walker.closed) {
        ElementSpan span;
        span.begin = closing.begin;
        span.startTagEnd = closing.startTagEnd;
        span.endTagBegin = position;
        span.end = next;
        // The element is already popped, so the depth equals the one its start tag was reported
        // with.
        walker.closed(closing.name, span, open.size());
      }
    } else {
      next = MarkupEnd(text, position);
      if (next == std::string_view::npos) {
        return false;
      }
      const size_t nameEnd = text.find_first_of(kNameEnds, position + 1);
      const std::string_view name = text.substr(position + 1, nameEnd - position - 1);
      if (name.empty()) {
        return false;
      }
      if (walker.opened) {
        walker.opened(name, position, next, open.size());
      }
      // An empty-element tag is opened and closed at once and never enters the stack.
      if (text[next - 2] == '/') {
        if (walker.closed) {
          ElementSpan span;
          span.begin = position;
          span.startTagEnd = next;
          span.endTagBegin = next;
          span.end = next;
          span.emptyTag = true;
          walker.closed(name, span, open.size());
        }
      } else {
        open.push_back({name, position, next});
      }
    }
    if (next == std::string_view::npos) {
      return false;
    }
    position = text.find('<', next);
  }
  // A text without any tag also gives true, and so do several elements side by side at depth 0.
  return open.empty();
}

std::optional<std::vector<ElementSpan>> ScanElementSpans(std::string_view text) {
  // Document order is the order of the start tags; each span is completed when it closes.
  std::vector<ElementSpan> spans;
  // Indexes stay valid when spans grows, where pointers would not.
  std::vector<size_t> open;  // indexes into spans of the elements not yet closed
  ElementWalker walker;
  walker.opened = [&](std::string_view name, size_t begin, size_t startTagEnd, size_t) {
    ElementSpan span;
    span.name = std::string(name);
    span.begin = begin;
    span.startTagEnd = startTagEnd;
    open.push_back(spans.size());
    spans.push_back(std::move(span));
  };
  walker.closed = [&](std::string_view, const ElementSpan& closedSpan, size_t) {
    // Elements close innermost first, so the last index is the matching one. For <a><b/></a>, b
    // gets 3 to 7 and a gets 0 to 11, with a's end tag at 7.
    ElementSpan& span = spans[open.back()];
    open.pop_back();
    span.endTagBegin = closedSpan.endTagBegin;
    span.end = closedSpan.end;
    span.emptyTag = closedSpan.emptyTag;
  };
  if (!WalkElementSpans(text, walker)) {
    return std::nullopt;
  }
  return spans;
}

}  // namespace kz4::xades
