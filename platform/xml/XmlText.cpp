/*
 * Hands both directions of the conversion to the shared lenient UTF converters.
 */
#include "XmlText.h"

#include "Utf.h"

namespace kz4::xml {

std::u16string ToXml(std::string_view narrow) { return kz4::text::ToUtf16Lenient(narrow); }

std::string FromXml(const XMLCh* text) {
  if (text == nullptr) {
    return {};
  }
  // XmlText.h asserts that both types are 16 bits wide.
  const auto* units = reinterpret_cast<const char16_t*>(text);
  return kz4::text::ToUtf8Lenient(std::u16string_view(units, kz4::text::Utf16Length(units)));
}

}  // namespace kz4::xml
