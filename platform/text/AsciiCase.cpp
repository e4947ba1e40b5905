/*
 * Changes and compares letter case by byte arithmetic, independent of the locale, so bytes of 0x80
 * and above, such as those of a UTF-8 sequence, pass through unchanged.
 */
#include "AsciiCase.h"

namespace kz4::text {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The loop indexes text by the prefix's length, so a shorter text must leave here.
  if (text.size() < prefix.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) {
      return false;
    }
  }
  return true;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = LowerAscii(c);
  }
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = UpperAscii(c);
  }
  return out;
}

}  // namespace kz4::text
