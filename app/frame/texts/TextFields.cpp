#include "TextFields.h"

#include <algorithm>
#include <limits>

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

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

void ApplyLineBreakEscapes(std::u16string& text) {
  ReplaceAll(text, u"\\r\\n");
  ReplaceAll(text, u"\\R\\N");
}

int32_t ParseTextValue(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Accumulated as a magnitude that stops growing once past the 32-bit range.
  constexpr int64_t kBeyond = int64_t{std::numeric_limits<int32_t>::max()} + 2;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - u'0'), kBeyond);
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  if (signedValue < std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(signedValue);
}

}  // namespace kz4::texts
