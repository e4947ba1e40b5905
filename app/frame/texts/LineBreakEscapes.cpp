// The line-break escapes of text.dat (TextFields.h): kept apart from the value reading so that
// the tools' text reader, which has no settings, applies the same rule.
#include "TextFields.h"

namespace kz4::texts {
namespace {

void ReplaceAll(std::u16string& text, std::u16string_view escape) {
  constexpr std::u16string_view kLineBreak = u"\r\n";
  // Searched again from the start after each replacement, so an escape that a replacement
  // completes is replaced too.
  for (size_t at = text.find(escape); at != std::u16string::npos; at = text.find(escape)) {
    text.replace(at, escape.size(), kLineBreak);
  }
}

}  // namespace

void ApplyLineBreakEscapes(std::u16string& text) {
  ReplaceAll(text, u"\\r\\n");
  ReplaceAll(text, u"\\R\\N");
}

}  // namespace kz4::texts
