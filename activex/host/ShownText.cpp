#include "ShownText.h"

#include <QChar>
#include <optional>
#include <string>

#include "Utf.h"

namespace kz4::webhost {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEncoded(std::string& shown, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    shown += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
  }
}

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte no sequence starts with.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// The one character `bytes` encode, or nothing when they are no well-formed UTF-8 of one (a
// missing or stray continuation byte, an overlong form, a surrogate, a point past U+10FFFF): the
// strict conversion judges the sequence.
std::optional<char32_t> OneCharacter(std::string_view bytes) {
  std::u16string units;
  if (!kz4::text::Utf8ToUtf16(bytes, units)) {
    return std::nullopt;
  }
  if (units.size() == 1 && !QChar::isSurrogate(units[0])) {
    return units[0];
  }
  if (units.size() == 2 && QChar::isHighSurrogate(units[0]) && QChar::isLowSurrogate(units[1])) {
    return QChar::surrogateToUcs4(units[0], units[1]);
  }
  return std::nullopt;
}

bool DrawsNothingOfItsOwn(char32_t character) {
  switch (QChar::category(character)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string PrintableAscii(std::string_view source) {
  std::string shown;
  for (const char c : source) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      shown.push_back(c);
    } else {
      AppendEncoded(shown, std::string_view(&c, 1));
    }
  }
  return shown;
}

std::string PrintableName(std::string_view name) {
  std::string shown;
  size_t at = 0;
  while (at < name.size()) {
    const size_t length = SequenceLength(static_cast<unsigned char>(name[at]));
    const std::string_view bytes = name.substr(at, length == 0 ? 1 : length);
    const std::optional<char32_t> character =
        length == 0 || bytes.size() < length ? std::nullopt : OneCharacter(bytes);
    if (!character) {
      AppendEncoded(shown, name.substr(at, 1));  // a byte of no character: alone
      ++at;
      continue;
    }
    if (DrawsNothingOfItsOwn(*character)) {
      AppendEncoded(shown, bytes);
    } else {
      shown += bytes;
    }
    at += bytes.size();
  }
  return shown;
}

}  // namespace kz4::webhost
