/*
 * Cuts the header from the front, then finds the footer by searching backwards from the end, so
 * text after the footer does no harm unless it contains a '-'.
 */
#include "CertificateArmour.h"

namespace kz4::core {

std::optional<std::string> RemoveArmour(std::string_view text) {
  constexpr std::string_view kMark = "-----";
  const size_t first = text.find(kMark);
  if (first == std::string_view::npos) {
    return std::string(text);
  }
  std::string_view rest = text.substr(first + kMark.size());
  const size_t second = rest.find(kMark);
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  rest = rest.substr(second + kMark.size());

  // The closing run of the footer, then the run that opens it.
  size_t last = rest.rfind('-');
  if (last == std::string_view::npos) {
    return std::nullopt;
  }
  while (last > 0 && rest[last - 1] == '-') {
    --last;
  }
  rest = rest.substr(0, last);
  size_t open = rest.rfind('-');
  if (open == std::string_view::npos) {
    return std::nullopt;
  }
  while (open > 0 && rest[open - 1] == '-') {
    --open;
  }
  if (open == 0) {
    return std::nullopt;
  }
  // For "-----BEGIN X-----\nQUJD\n-----END X-----" rest is now "\nQUJD\n". Only the final line
  // break is removed below; the one after the header stays in the result.
  rest = rest.substr(0, open);
  if (!rest.empty() && rest.back() == '\n') {
    rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == '\r') {
      rest.remove_suffix(1);
    }
  }
  return std::string(rest);
}

}  // namespace kz4::core
