#include "ContentOutsideRoot.h"

#include <cstddef>

#include "XmlElementSpans.h"

namespace kz4::xades {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kNotRead = std::string_view::npos;

// Where the root element's start tag begins: behind the declaration, comments, processing
// instructions and the document type declaration; kNotRead when something else comes first
// (outside) or the prolog does not read (unread).
size_t RootBegin(std::string_view text, bool& outside) {
  size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (pos != kNotRead) {
    pos = text.find_first_not_of(kBlanks, pos);
    if (pos == kNotRead) {
      return kNotRead;
    }
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("<?")) {
      pos = AfterTerminator(text, pos, "?>");
    } else if (rest.starts_with("<!--")) {
      pos = AfterTerminator(text, pos + 4, "-->");
    } else if (rest.starts_with("<!DOCTYPE")) {
      pos = MarkupEnd(text, pos);
    } else if (rest.starts_with("<") && rest.size() > 1 && rest[1] != '!' && rest[1] != '/') {
      return pos;
    } else {
      outside = true;
      return kNotRead;
    }
  }
  return kNotRead;
}

// The end of the text without the comments, processing instructions and blanks behind its last
// element, read from the back. A comment holds no "--", so its "<!--" is the last one; a
// processing instruction is taken from its last "<?".
size_t EndWithoutTrailingMisc(std::string_view text, size_t floor) {
  size_t end = text.size();
  while (true) {
    const size_t last = text.find_last_not_of(kBlanks, end == 0 ? 0 : end - 1);
    if (last == kNotRead || last < floor) {
      return floor;
    }
    end = last + 1;
    const std::string_view head = text.substr(0, end);
    size_t open = kNotRead;
    if (head.ends_with("-->")) {
      open = head.rfind("<!--", end - 3);
    } else if (head.ends_with("?>")) {
      open = head.rfind("<?", end - 2);
    }
    if (open == kNotRead || open < floor) {
      return end;
    }
    end = open;
  }
}

}  // namespace

bool ContentOutsideRoot(std::string_view text) {
  // Markup in two-byte units is not read here.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
      (text.size() > 1 && (text[0] == '\0' || text[1] == '\0'))) {
    return false;
  }
  bool outside = false;
  const size_t root = RootBegin(text, outside);
  if (root == kNotRead) {
    return outside;
  }
  const size_t startTagEnd = MarkupEnd(text, root);
  if (startTagEnd == kNotRead) {
    return false;
  }
  const size_t nameEnd = text.find_first_of(" \t\r\n/>", root + 1);
  const std::string_view name = text.substr(root + 1, nameEnd - root - 1);
  const size_t end = EndWithoutTrailingMisc(text, startTagEnd);
  // An empty root element ends with its start tag; any other with its own end tag.
  if (text.substr(root, startTagEnd - root).ends_with("/>")) {
    return end != startTagEnd;
  }
  const std::string_view head = text.substr(0, end);
  if (!head.ends_with(">")) {
    return true;
  }
  const size_t endTag = head.rfind("</");
  if (endTag == kNotRead || endTag < startTagEnd) {
    return true;
  }
  const std::string_view closing = head.substr(endTag + 2, end - 1 - endTag - 2);
  const size_t blanks = closing.find_first_of(kBlanks);
  return closing.substr(0, blanks) != name ||
         (blanks != kNotRead && closing.find_first_not_of(kBlanks, blanks) != kNotRead);
}

}  // namespace kz4::xades
