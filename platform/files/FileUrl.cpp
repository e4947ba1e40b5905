#include "FileUrl.h"

#include <filesystem>

namespace kz4::files {
namespace {

constexpr std::string_view kPrefix = "file:///";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsFileUrl(std::string_view text) {
  return text.size() > kPrefix.size() && StartsWithNoCase(text, kPrefix);
}

std::optional<std::string> FileUrlToPath(std::string_view url) {
  if (!IsFileUrl(url)) {
    return std::nullopt;
  }
  // Keep the third '/' as the root of the path.
  return std::string(url.substr(kPrefix.size() - 1));
}

std::string PathToFileUrl(std::string_view path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::error_code ignored;
    p = std::filesystem::absolute(p, ignored);
  }
  return "file://" + p.string();
}

}  // namespace kz4::files
