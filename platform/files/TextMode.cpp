#include "TextMode.h"

namespace kz4::files {

std::string ToTextMode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (const char c : text) {
    if (c == '\n') {
      out.push_back('\r');
    }
    out.push_back(c);
  }
  return out;
}

bool WriteTextMode(std::FILE* stream, std::string_view text) {
  if (stream == nullptr) {
    return false;
  }
  const std::string bytes = ToTextMode(text);
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace kz4::files
