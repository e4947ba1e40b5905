#include "FileUrl.h"

#include <filesystem>

#include "AsciiCase.h"

namespace kz4::files {
namespace {

constexpr std::string_view kPrefix = "file:///";

}  // namespace

bool IsFileUrl(std::string_view text) {
  return text.size() > kPrefix.size() && kz4::text::StartsWithNoCase(text, kPrefix);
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
