#include "TextFields.h"

#include "SettingsText.h"
#include "Utf.h"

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

int32_t ParseTextValue(std::u16string_view text) {
  // Digits, signs and blanks are ASCII; anything else ends the number either way.
  return DecimalValue(text::ToUtf8Lenient(text));
}

}  // namespace kz4::texts
