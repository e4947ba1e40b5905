#include "ControlTexts.h"

#include "Utf.h"

namespace kz4::activex {

NarrowArgument::NarrowArgument(win::BSTR text) {
  if (text != nullptr) {
    m_text = text::ToUtf8Lenient(std::u16string_view(text, win::SysStringLen(text)));
  }
}

win::BSTR NewStringFromNarrow(std::string_view text) { return win::SysAllocString(text::ToUtf16Lenient(text)); }

win::BSTR NewStringFromBytes(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (const char byte : bytes) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
  }
  return win::SysAllocString(units);
}

std::string_view CutAtCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) {
    return text;
  }
  size_t end = maxBytes;
  // Step back over continuation bytes to the lead byte of the character cut through, which
  // goes too.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace kz4::activex
