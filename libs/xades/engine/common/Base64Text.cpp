#include "Base64Text.h"

#include <cstdint>
#include <span>

#include "Base64.h"

std::vector<unsigned char> Base64TextToBytes(std::string text) { return kz4::base64::Decode(text); }

std::string BytesToBase64Text(std::vector<unsigned char> bytes) {
  std::string text = kz4::base64::Encode(std::span<const uint8_t>(bytes.data(), bytes.size()));
  // The shared encoder also ends a text whose last line is full with CR LF; signatures never do.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  }
  return text;
}
