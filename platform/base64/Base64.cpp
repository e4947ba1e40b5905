/*
 * Converts between bytes and Base64 text. The pointer forms do the work in the caller's buffers
 * and read the capacity from *destLen before storing the resulting count there. The span and
 * string_view forms allocate an upper bound, call the pointer forms and cut the result to that
 * count. Encoding lays out the complete groups line by line and then the one or two bytes left
 * over; decoding gathers up to four alphabet characters at a time.
 */
#include "Base64.h"

namespace kz4::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupsPerLine = 19;  // 19 groups of 3 bytes = 57 bytes = 76 characters

int DecodeChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int EncodeRequiredLength(int srcLen, uint32_t flags) {
  if (srcLen < 0) {
    return 0;
  }
  const int64_t quads = int64_t{srcLen} * 4 / 3;
  int64_t length = quads;
  if ((flags & kFlagNoPad) == 0) {
    length += srcLen % 3;
  }
  // Counted before the rounding below: 58 bytes give 77 + 1 = 78 characters, so 2 breaks; rounding
  // makes 80 and the breaks bring it to 84.
  const int64_t lineBreaks = length / 76 + 1;
  const int64_t onLastLine = length % 76;
  if (onLastLine != 0 && onLastLine % 4 != 0) {
    length += 4 - onLastLine % 4;
  }
  if ((flags & kFlagNoCrLf) == 0) {
    length += 2 * lineBreaks;
  }
  return length > INT32_MAX ? 0 : static_cast<int>(length);
}

bool Encode(const uint8_t* src, int srcLen, char* dest, int* destLen, uint32_t flags) {
  if (src == nullptr || dest == nullptr || destLen == nullptr || srcLen < 0 ||
      *destLen < EncodeRequiredLength(srcLen, flags)) {
    return false;
  }
  const bool crlf = (flags & kFlagNoCrLf) == 0;
  const int fullGroups = srcLen / 3;
  int written = 0;
  // Full lines of 76 characters end with CR LF; the line after them (possibly empty) does not.
  const int lines = fullGroups * 4 / 76;
  for (int line = 0, group = 0; line <= lines; ++line) {
    const int groups = line == lines ? (fullGroups * 4 % 76) / 4 : kGroupsPerLine;
    for (int g = 0; g < groups; ++g, ++group) {
      const uint32_t v = (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
      src += 3;
      for (int k = 3; k >= 0; --k) {
        dest[written++] = kAlphabet[(v >> (6 * k)) & 0x3F];
      }
    }
    if (crlf && line < lines) {
      dest[written++] = '\r';
      dest[written++] = '\n';
    }
  }
  const int rest = srcLen % 3;
  if (rest != 0) {
    // src[1] is read only when it exists; the missing bits stay zero. A lone 'f' (0x66) gives the
    // indexes 25 and 32, "Zg".
    const uint32_t v = (uint32_t{src[0]} << 16) | (rest == 2 ? uint32_t{src[1]} << 8 : 0);
    const int chars = rest + 1;
    for (int k = 0; k < chars; ++k) {
      dest[written++] = kAlphabet[(v >> (18 - 6 * k)) & 0x3F];
    }
    if ((flags & kFlagNoPad) == 0) {
      for (int k = chars; k < 4; ++k) {
        dest[written++] = '=';
      }
    }
  }
  *destLen = written;
  return true;
}

int DecodeRequiredLength(int srcLen) { return srcLen; }

bool Decode(const char* src, int srcLen, uint8_t* dest, int* destLen) {
  if (src == nullptr || destLen == nullptr) {
    return false;
  }
  const char* const end = src + (srcLen > 0 ? srcLen : 0);
  bool overflow = dest == nullptr;
  int written = 0;
  while (src < end && *src != '\0') {
    uint32_t value = 0;
    int bits = 0;
    for (int taken = 0; taken < 4 && src < end;) {
      const int v = DecodeChar(static_cast<unsigned char>(*src++));
      if (v < 0) {
        continue;
      }
      value = (value << 6) | static_cast<uint32_t>(v);
      bits += 6;
      ++taken;
    }
    // A short last group still yields its whole bytes: 3 characters hold 18 bits and give 2, a
    // single one holds 6 and gives none.
    const int bytes = bits / 8;
    // Once a group does not fit, nothing more is written, but the counting goes on so that
    // *destLen ends as the size needed.
    if (!overflow && written + bytes > *destLen) {
      overflow = true;
    }
    value <<= 24 - bits;
    for (int k = 0; k < bytes; ++k) {
      if (!overflow) {
        *dest++ = static_cast<uint8_t>(value >> 16);
      }
      value <<= 8;
      ++written;
    }
  }
  *destLen = written;
  return !overflow;
}

std::string Encode(std::span<const uint8_t> bytes, uint32_t flags) {
  // Text grows by about 78/57, so half of INT32_MAX keeps the required length within an int.
  if (bytes.empty() || bytes.size() > INT32_MAX / 2) {
    return {};
  }
  const int count = static_cast<int>(bytes.size());
  std::string text(static_cast<size_t>(EncodeRequiredLength(count, flags)), '\0');
  int length = static_cast<int>(text.size());
  if (!Encode(bytes.data(), count, text.data(), &length, flags)) {
    return {};
  }
  text.resize(static_cast<size_t>(length));
  return text;
}

std::vector<uint8_t> Decode(std::string_view text) {
  if (text.empty() || text.size() > INT32_MAX) {
    return {};
  }
  std::vector<uint8_t> bytes(text.size());
  int length = static_cast<int>(bytes.size());
  if (!Decode(text.data(), static_cast<int>(text.size()), bytes.data(), &length)) {
    return {};
  }
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

}  // namespace kz4::base64
