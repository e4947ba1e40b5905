#include "ShownText.h"

#include <QChar>
#include <optional>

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
// missing or stray continuation byte, an overlong form, a surrogate, a point past U+10FFFF).
std::optional<char32_t> OneCharacter(std::string_view bytes) {
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (bytes.size() == 1) {
    return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
  }
  char32_t point = lead & (0x7F >> bytes.size());
  for (const char c : bytes.substr(1)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) {
      return std::nullopt;
    }
    point = (point << 6) | (byte & 0x3F);
  }
  if (point < kSmallest[bytes.size()] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return std::nullopt;
  }
  return point;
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
