// KZ4File's conversions: base64, hex, address kinds and digests of bytes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "AddressReader.h"
#include "AsciiCase.h"
#include "Base64.h"
#include "BoundaryGuard.h"
#include "CSHA.h"
#include "KZ4File.h"
#include "SHA1.h"

int32_t KZ4File::base64Decode(const char* text, unsigned char* buffer, int32_t* length) try {
  if (text == nullptr || *text == '\0') {
    return -1;
  }
  const size_t characters = std::strlen(text);
  // A text longer than INT32_MAX gets a required size of 0, so it ends in the -2 below instead of
  // reaching the narrowing cast with a wrapped length.
  const int32_t required =
      characters > INT32_MAX ? 0 : kz4::base64::DecodeRequiredLength(static_cast<int>(characters));
  if (required <= 0) {
    return -2;
  }
  if (length == nullptr) {
    return -3;
  }
  // This is the size query: the buffer stays untouched and the required size is both stored and
  // returned. A finished conversion also returns a positive number, so the caller tells the two
  // apart by comparing the result with the capacity it passed in.
  if (*length < required) {
    *length = required;
    return required;
  }
  *length = required;
  // Decode receives the length pointer as well, and what it leaves there is the result. On failure
  // the required size is put back, so *length is usable for another attempt.
  if (!kz4::base64::Decode(text, required, buffer, length)) {
    *length = required;
    return -3;
  }
  return *length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::base64Decode", -3);
}

int32_t KZ4File::base64Encode(const unsigned char* bytes, int32_t count, char* buffer,
                              int32_t* length) try {
  if (count <= 0) {
    return -1;
  }
  const int32_t required = kz4::base64::EncodeRequiredLength(count);
  if (required <= 0) {
    return -2;
  }
  if (length == nullptr) {
    return -3;
  }
  // The protocol is that of base64Decode: a capacity below the required size yields that size and
  // no conversion, and an equal capacity is enough.
  if (*length < required) {
    *length = required;
    return required;
  }
  *length = required;
  if (!kz4::base64::Encode(bytes, count, buffer, length)) {
    *length = required;
    return -3;
  }
  return *length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::base64Encode", -3);
}

int32_t KZ4File::bin2str(const std::vector<unsigned char>& bytes, std::string& text) {
  const size_t digits = bytes.size() * 2;
  // The text is overwritten in place and never grown. The bytes 0A FF need a text of at least 4
  // characters, whose first four become "0AFF"; a shorter text stays as it is, yet 4 is still
  // returned, so callers size the text before the call.
  if (!bytes.empty() && text.size() >= digits) {
    // Two digits and the terminator that snprintf always adds.
    char pair[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::snprintf(pair, sizeof pair, "%.2X", bytes[i]);
      text[2 * i] = pair[0];
      text[2 * i + 1] = pair[1];
    }
  }
  return static_cast<int32_t>(digits);
}

int32_t KZ4File::str2bin(std::string& text, std::vector<unsigned char>& bytes) try {
  // The caller's own text is changed here, even when the vector later proves too short to take the
  // bytes.
  text = kz4::text::ToUpperAscii(text);
  // Each character gives its code minus '0' up to '9', else its code minus 'A' + 10; only the
  // low four bits count, so other characters are taken as they come.
  auto nibble = [](char c) {
    // The unsigned cast keeps characters from 0x80 up from turning negative. 'A' gives 65 - 55 =
    // 10, while 'G' gives 71 - 55 = 16, which the mask cuts to 0.
    const int code = static_cast<unsigned char>(c);
    return (code <= '9' ? code - 48 : code - 55) & 0x0F;
  };
  // Rounding up gives an odd last character a byte of its own, with a low half of 0: "ABC" forms
  // (3 + 1) / 2 = 2 bytes, AB and C0.
  std::vector<unsigned char> formed((text.size() + 1) / 2);
  for (size_t i = 0; i < formed.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = 2 * i + 1 < text.size() ? nibble(text[2 * i + 1]) : 0;
    formed[i] = static_cast<unsigned char>((high << 4) | low);
  }
  // The bytes are formed apart from the caller's vector, so one that is too short keeps its
  // contents; the count is returned either way.
  if (!formed.empty() && bytes.size() >= formed.size()) {
    std::copy(formed.begin(), formed.end(), bytes.begin());
  }
  return static_cast<int32_t>(formed.size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::str2bin", 0);
}

bool KZ4File::isItFile(const char* text) try {
  constexpr kz4::address::Rule kFileOnly{kz4::address::WebLetters::kAnyCase, 0, true, false, false,
                                         kz4::address::FileBound::kDocumentCap};
  return text != nullptr && kz4::address::Recognise(text, kFileOnly).has_value();
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::isItFile", false);
}

bool KZ4File::isItHttp(const char* text) try {
  constexpr kz4::address::Rule kHttpOnly{kz4::address::WebLetters::kAnyCase, 8, false, true, false,
                                         kz4::address::FileBound::kDocumentCap};
  return text != nullptr && kz4::address::Recognise(text, kHttpOnly).has_value();
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::isItHttp", false);
}

int32_t KZ4File::mysha1(const unsigned char* bytes, int32_t count, int32_t algorithm,
                        std::vector<unsigned char>& digest) try {
  // A null pointer is accepted together with a count of 0, which asks for the digest of empty
  // input.
  if (count < 0 || (bytes == nullptr && count > 0)) {
    return -1;
  }
  std::vector<unsigned char> result;
  if (algorithm == 0) {
    SHA1 sha;
    sha.AddBytes(bytes, static_cast<unsigned>(count));
    unsigned words[5] = {};
    if (!sha.GetDigest(words)) {
      return -1;
    }
    // The digest's text form turned back into bytes: the words in big-endian order.
    char hex[41];
    // Five words of eight digits and the terminator fill the 41 characters exactly. The zero
    // padding matters: the word 0xA must become "0000000A", or the digits after it would pair up
    // into the wrong bytes.
    std::snprintf(hex, sizeof hex, "%08X%08X%08X%08X%08X", words[0], words[1], words[2], words[3],
                  words[4]);
    std::string text(hex);
    // str2bin writes only into a vector that is already long enough, so the 20 bytes must exist
    // before the call.
    result.resize(20);
    str2bin(text, result);
  } else if (algorithm == 1 || algorithm == 3) {
    CSHA sha(algorithm);
    result.resize(algorithm == 1 ? 32 : 64);
    sha.AddData(bytes, count);
    sha.FinalDigest(result.data());
  } else {
    return -1;
  }
  // A digest vector that is too short stays unchanged while the needed length is still returned,
  // so a caller can resize it and call again. A longer vector keeps its elements behind the
  // digest.
  if (digest.size() >= result.size()) {
    std::copy(result.begin(), result.end(), digest.begin());
  }
  return static_cast<int32_t>(result.size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::mysha1", -1);
}
