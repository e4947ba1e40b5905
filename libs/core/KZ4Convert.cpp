#include "KZ4Convert.h"

#include <string_view>

#include "Utf.h"

namespace {

// Bytes for the character at text[i]: a surrogate pair takes 4, an unpaired surrogate is written
// as a unit of its own (3 bytes), like every other unit from U+0800 on.
size_t Utf8Bytes(std::u16string_view text, size_t i, size_t* units) {
  const kz4::text::Utf16Unit unit = kz4::text::MeasureUtf16At(text, i);
  *units = unit.units;
  return unit.utf8Bytes == 0 ? 3 : unit.utf8Bytes;
}

void WriteUnit(std::u16string_view text, size_t i, char* out) {
  if (kz4::text::MeasureUtf16At(text, i).utf8Bytes != 0) {
    kz4::text::EncodeUtf8At(text, i, out);
    return;
  }
  const char16_t u = text[i];
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
}

}  // namespace

KZ4Convert::KZ4Convert() = default;
KZ4Convert::~KZ4Convert() = default;

bool KZ4Convert::UTF162UTF8(const char16_t* text, char* output, uint32_t* size) {
  if (text == nullptr || size == nullptr) {
    return false;
  }
  const std::u16string_view units(text, kz4::text::Utf16Length(text));
  if (output == nullptr) {
    uint64_t needed = 1;
    for (size_t i = 0, step = 0; i < units.size(); i += step) {
      needed += Utf8Bytes(units, i, &step);
    }
    if (needed > UINT32_MAX) {
      return false;
    }
    *size = static_cast<uint32_t>(needed);
    return true;
  }
  if (*size == 0) {
    return false;
  }
  const uint32_t room = *size - 1;  // the last byte is kept for the terminator
  uint32_t written = 0;
  for (size_t i = 0, step = 0; i < units.size(); i += step) {
    const size_t bytes = Utf8Bytes(units, i, &step);
    if (written >= room || (bytes > 1 && written + bytes > *size)) {
      *size = written;  // the text does not fit: report how much was written
      return false;
    }
    WriteUnit(units, i, output + written);
    written += static_cast<uint32_t>(bytes);
  }
  if (written >= *size) {
    return false;  // every character fit, the terminator did not
  }
  output[written] = '\0';
  return true;
}

bool KZ4Convert::LPSZ2BSTR(const char* /*text*/, kz4::win::BSTR* /*output*/) { return false; }
