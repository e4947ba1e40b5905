/*
 * Gathers what is known of one engine error into a single value, keeping the plain texts apart
 * from the line made for HTML. Only that line is escaped, so the plain fields need HtmlEscaped
 * before they go into a page.
 */
#include "ErrorDescription.h"

#include "AppLog.h"
#include "ErrorCodeText.h"

// Works in one pass over the input, so the "&" of an entity just written is not escaped again.
// Calling it on its own result does escape twice: "<" becomes "&lt;" and then "&amp;lt;".
std::u16string HtmlEscaped(const std::u16string& text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'&':
        escaped += u"&amp;";
        break;
      case u'<':
        escaped += u"&lt;";
        break;
      case u'>':
        escaped += u"&gt;";
        break;
      case u'"':
        escaped += u"&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Leaves reasonText empty; the other four fields are filled.
ErrorDescription DescribeError(uint32_t code, const std::u16string& libraryText,
                               const std::u16string& resolverText) {
  ErrorDescription description;
  description.libraryText = libraryText;
  // The comparison is exact: any extra character in the library text selects the code's fixed text
  // instead.
  description.tableText =
      libraryText == kUrlResolverFailure ? resolverText : ErrorCodeText(code);
  description.hexCode = UIntToHexText(code);
  // The line goes into an HTML page, the texts come from the engine and the language file.
  if (!libraryText.empty()) {
    description.html += u"<br> - " + HtmlEscaped(libraryText);
  }
  description.html +=
      u"<br> - " + HtmlEscaped(description.tableText) + u" (" + description.hexCode + u")";
  return description;
}
