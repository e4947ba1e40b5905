#include "TextFields.h"

#include "SettingsText.h"
#include "Utf.h"

namespace kz4::texts {

int32_t ParseTextValue(std::u16string_view text) {
  // Digits, signs and blanks are ASCII; anything else ends the number either way.
  return DecimalValue(text::ToUtf8Lenient(text));
}

}  // namespace kz4::texts
