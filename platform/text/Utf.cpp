/*
 * Converts between UTF-8 and UTF-16 in strict and lenient forms. Towards UTF-8, MeasureUtf16At
 * sizes the character at a position and EncodeUtf8At writes it, after which the caller advances by
 * the units measured; towards UTF-16, DecodeUtf8 serves both forms. Strict conversions build their
 * result aside and leave the output empty on failure, while lenient ones put U+FFFD in place of
 * what is malformed and go on.
 */
#include "Utf.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace kz4::text {
namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Names and most texts of a document are ASCII, the same in UTF-8 and UTF-16: the run of it that
// starts at i is copied a unit per unit, without decoding or encoding each on its own. Answers
// where the run ends (i when in[i] is not ASCII).
template <typename From, typename To>
size_t AppendAsciiRun(std::basic_string_view<From> in, size_t i, std::basic_string<To>& out) {
  size_t end = i;
  // The cast matters where char is signed: byte 0xC3 would be negative there and pass as below
  // 0x80.
  while (end < in.size() && static_cast<std::make_unsigned_t<From>>(in[end]) < 0x80) {
    ++end;
  }
  if (end != i) {
    const size_t at = out.size();
    out.resize(at + (end - i));
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(i),
              in.begin() + static_cast<std::ptrdiff_t>(end),
              out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return end;
}

}  // namespace

// Zero UTF-8 bytes mark an unpaired surrogate, still one unit long so that a caller can step over
// it. The index must lie inside the text.
Utf16Unit MeasureUtf16At(std::u16string_view in, size_t i) {
  const char16_t u = in[i];
  if (u < 0x80) return {1, 1};
  if (u < 0x800) return {2, 1};
  if (IsHighSurrogate(u)) {
    if (i + 1 < in.size() && IsLowSurrogate(in[i + 1])) return {4, 2};
    return {0, 1};
  }
  if (IsLowSurrogate(u)) return {0, 1};
  return {3, 1};
}

// The buffer needs room for the measured bytes, four at most; an unpaired surrogate writes
// nothing.
void EncodeUtf8At(std::u16string_view in, size_t i, char* out) {
  const Utf16Unit unit = MeasureUtf16At(in, i);
  char32_t c = in[i];
  if (unit.units == 2) {
    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    c = 0x10000 + ((char32_t{in[i]} - 0xD800) << 10) + (char32_t{in[i + 1]} - 0xDC00);
  }
  switch (unit.utf8Bytes) {
    case 1:
      out[0] = static_cast<char>(c);
      break;
    case 2:
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      break;
    case 3:
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      break;
    case 4:
      out[0] = static_cast<char>(0xF0 | (c >> 18));
      out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (c & 0x3F));
      break;
    default:
      break;
  }
}

bool Utf16ToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  std::string result;
  result.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const Utf16Unit unit = MeasureUtf16At(in, i);
    if (unit.utf8Bytes == 0) {
      return false;
    }
    char bytes[4];
    EncodeUtf8At(in, i, bytes);
    result.append(bytes, unit.utf8Bytes);
    i += unit.units;
  }
  out = std::move(result);
  return true;
}

namespace {

// Decodes UTF-8; a byte that starts no valid sequence fails the call, or in lenient mode becomes
// U+FFFD and decoding goes on with the next byte.
bool DecodeUtf8(std::string_view in, std::u16string& out, bool lenient) {
  out.clear();
  std::u16string result;
  result.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const size_t runEnd = AppendAsciiRun(in, i, result);
    if (runEnd != i) {
      i = runEnd;
      continue;
    }
    const auto lead = static_cast<unsigned char>(in[i]);
    size_t length = 0;
    char32_t c = 0;
    // Smallest value the length may encode; anything below is an overlong form, such as C0 80 for
    // U+0000, and is refused.
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07, minimum = 0x10000;
    }
    // A stray continuation byte or a lead of F8 and above leaves length 0; a sequence cut off by
    // the end of the input fails here, before the loop could read past it.
    bool valid = length != 0 && i + length <= in.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Surrogates written as UTF-8 are refused too (ED A0 80 decodes to 0xD800), as is F4 90 80 80,
    // which gives 0x110000.
    valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      if (!lenient) {
        return false;
      }
      result.push_back(u'\uFFFD');
      // Skipping a single byte gives one U+FFFD per broken byte: E2 82 followed by "a" becomes two
      // of them, then "a".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      // For U+1F600 the remainder is 0xF600: its upper ten bits give D83D, its lower ten DE00.
      result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  out = std::move(result);
  return true;
}

}  // namespace

bool Utf8ToUtf16(std::string_view in, std::u16string& out) { return DecodeUtf8(in, out, false); }

std::u16string ToUtf16Lenient(std::string_view in) {
  std::u16string out;
  DecodeUtf8(in, out, true);
  return out;
}

std::string ToUtf8Lenient(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const size_t runEnd = AppendAsciiRun(in, i, out);
    if (runEnd != i) {
      i = runEnd;
      continue;
    }
    const Utf16Unit unit = MeasureUtf16At(in, i);
    if (unit.utf8Bytes == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for an unpaired surrogate
      ++i;
      continue;
    }
    char bytes[4];
    EncodeUtf8At(in, i, bytes);
    out.append(bytes, unit.utf8Bytes);
    i += unit.units;
  }
  return out;
}

std::string ToUtf8(std::u16string_view in) {
  std::string out;
  // One unpaired surrogate empties the whole text, and the caller can't tell that from empty
  // input.
  Utf16ToUtf8(in, out);
  return out;
}

std::u16string ToUtf16(std::string_view in) {
  std::u16string out;
  Utf8ToUtf16(in, out);
  return out;
}

// Counts units, not characters, so a surrogate pair adds 2; a null pointer gives 0.
size_t Utf16Length(const char16_t* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (text[n] != u'\0') ++n;
  }
  return n;
}

}  // namespace kz4::text
