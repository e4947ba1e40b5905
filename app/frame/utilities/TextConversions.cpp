/*
 * Turns text and bytes into one another for the rest of the program: UTF-8 and UTF-16, base64,
 * hexadecimal digits, PEM armour, percent escapes and UTF-16LE bytes. The functions keep no state
 * and build on each other: DecodeBase64W narrows its text for DecodeBase64A, PemToDer cuts with
 * PemBody before it decodes, and the wide-text pair chains the UTF-16LE and base64 steps.
 * Malformed input is skipped, replaced, counted as 0 or answered with an empty result.
 */
#include "TextConversions.h"

#include <optional>

#include "Base64.h"
#include "Utf.h"

namespace {

std::u16string_view UpToZero(std::u16string_view text) {
  return text.substr(0, text.find(u'\0'));
}

std::string_view UpToZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Value of one hexadecimal digit of either case; 0 for any other character.
int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return c - u'0';
  }
  if (c >= u'A' && c <= u'F') {
    return c - u'A' + 10;
  }
  if (c >= u'a' && c <= u'f') {
    return c - u'a' + 10;
  }
  return 0;
}

}  // namespace

std::string NarrowFromWide(std::u16string_view text) {
  return kz4::text::ToUtf8Lenient(UpToZero(text));
}

std::u16string WideFromNarrow(std::string_view text) {
  return kz4::text::ToUtf16Lenient(UpToZero(text));
}

std::string EncodeBase64(const std::vector<uint8_t>& bytes) {
  return kz4::base64::Encode(std::span<const uint8_t>(bytes));
}

std::u16string EncodeBase64W(const uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) {
    return {};
  }
  const std::string narrow =
      kz4::base64::Encode(std::span<const uint8_t>(bytes, static_cast<size_t>(length)));
  // Base64 characters and the line breaks are ASCII, so widening each char by itself gives the
  // right UTF-16 unit.
  return std::u16string(narrow.begin(), narrow.end());
}

std::vector<uint8_t> DecodeBase64A(std::string_view text) {
  return kz4::base64::Decode(UpToZero(text));
}

std::vector<uint8_t> DecodeBase64W(std::u16string_view text) {
  return DecodeBase64A(NarrowFromWide(text));
}

// Example: "a1f" becomes "A1F" in the caller's string and gives 0xA1 and 0xF0, since the missing
// low digit counts 0.
std::vector<uint8_t> HexToBytes(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(static_cast<unsigned char>(text[i]));
    const int low = i + 1 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[i + 1])) : 0;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Example: "-----BEGIN X-----\r\nQUJD\r\n-----END X-----" is first cut to what follows the opening
// line's dashes. The first pass then removes the last six characters, "X-----", and the second
// cuts from the line feed before the closing line's dashes. What stays is "\r\nQUJD\r", whose
// line-break characters the base64 decoder skips.
std::optional<std::string_view> PemBody(std::string_view text) {
  constexpr std::string_view kDashes = "-----";
  const size_t first = text.find(kDashes);
  if (first == std::string_view::npos) {
    return text;
  }
  std::string_view rest = text.substr(first + kDashes.size());
  const size_t labelEnd = rest.find(kDashes);
  if (labelEnd == std::string_view::npos) {
    return std::nullopt;
  }
  rest = rest.substr(labelEnd + kDashes.size());
  // Twice: cut from five characters before the last dash, which takes off the closing dash run
  // with the end of its label, then the dash run that opens the closing line with the line break.
  for (int pass = 0; pass < 2; ++pass) {
    const size_t lastDash = rest.rfind('-');
    if (lastDash == std::string_view::npos) {
      return std::nullopt;
    }
    // Positions are unsigned: without the test, a last dash among the first five characters would
    // wrap round and leave the text uncut.
    rest = rest.substr(0, lastDash < 5 ? 0 : lastDash - 5);
  }
  return rest;
}

std::vector<uint8_t> PemToDer(std::string_view text) {
  const std::optional<std::string_view> body = PemBody(text);
  return body ? DecodeBase64A(*body) : std::vector<uint8_t>();
}

std::u16string PercentDecode(std::u16string_view text) {
  // Every character goes into one UTF-8 byte string, escapes as their bytes, which is then
  // read once: an escaped multi-byte sequence becomes its one character.
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != u'%') {
      // A surrogate pair is converted whole; its halves on their own would each become U+FFFD.
      const kz4::text::Utf16Unit unit = kz4::text::MeasureUtf16At(text, i);
      bytes += kz4::text::ToUtf8Lenient(text.substr(i, unit.units));
      i += unit.units;
      continue;
    }
    if (text.size() - i < 3) {
      break;
    }
    // Example: "%C3%A9" gives the bytes 0xC3 and 0xA9, which the final conversion reads as U+00E9.
    const int value = HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]);
    if (value != 0) {
      bytes.push_back(static_cast<char>(value));
    }
    i += 3;
  }
  return kz4::text::ToUtf16Lenient(bytes);
}

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    // Low byte first: U+20AC gives 0xAC, then 0x20.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

std::u16string Utf16LeText(std::span<const uint8_t> bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) {
      break;
    }
    text.push_back(unit);
  }
  return text;
}

std::u16string EncodeWideText(std::u16string_view text) {
  const std::vector<uint8_t> bytes = Utf16LeBytes(text);
  return EncodeBase64W(bytes.data(), static_cast<int>(bytes.size()));
}

std::u16string DecodeWideText(std::u16string_view base64) {
  return Utf16LeText(DecodeBase64W(base64));
}

// One pass from left to right: inserted text is not searched again, so a "%s" inside an argument
// stays as it is. Example: "%s - %s" with the one argument "a" gives "a - %s".
std::u16string FormatTexts(std::u16string_view format, std::initializer_list<std::u16string> args) {
  std::u16string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::u16string LineOfText(std::u16string_view text, size_t n) {
  constexpr std::u16string_view kLineBreak = u"\r\n";
  for (size_t skipped = 0; skipped < n; ++skipped) {
    const size_t end = text.find(kLineBreak);
    if (end == std::u16string_view::npos) {
      return {};
    }
    text.remove_prefix(end + kLineBreak.size());
  }
  return std::u16string(text.substr(0, text.find(kLineBreak)));
}

std::u16string WithoutBlanks(std::u16string_view text) {
  std::u16string out;
  for (const char16_t unit : text) {
    if (unit != u' ') {
      out += unit;
    }
  }
  return out;
}
