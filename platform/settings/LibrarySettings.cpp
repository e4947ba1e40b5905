#include "LibrarySettings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace kz4::settings {
namespace {

// A settings file is a handful of lines; anything larger is not read.
constexpr std::streamsize kMaxFileBytes = 64 * 1024;

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> FromFile(const std::filesystem::path& path, std::string_view name) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error) ||
      std::filesystem::file_size(path, error) > static_cast<uintmax_t>(kMaxFileBytes)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') {
      continue;
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || Trim(text.substr(0, equals)) != name) {
      continue;
    }
    const std::string_view value = Trim(text.substr(equals + 1));
    // The last line naming a setting wins, as in most configuration files.
    found = value.empty() ? std::nullopt : std::optional<std::string>(value);
  }
  return found;
}

}  // namespace

std::filesystem::path UserSettingsFile() {
  if (auto config = Environment("XDG_CONFIG_HOME")) {
    return std::filesystem::path(*config) / "korvandel" / "libraries.conf";
  }
  if (auto home = Environment("HOME")) {
    return std::filesystem::path(*home) / ".config" / "korvandel" / "libraries.conf";
  }
  return {};
}

std::filesystem::path SystemSettingsFile() {
  if (auto file = Environment("KZ4_SYSTEM_SETTINGS_FILE")) {
    return *file;
  }
  return "/etc/korvandel/libraries.conf";
}

std::optional<std::string> Lookup(std::string_view name) {
  const std::string key(name);
  if (auto value = Environment(key.c_str())) {
    return value;
  }
  if (auto value = FromFile(UserSettingsFile(), name)) {
    return value;
  }
  return FromFile(SystemSettingsFile(), name);
}

std::optional<uint64_t> LookupPositive(std::string_view name) {
  const std::optional<std::string> text = Lookup(name);
  if (!text) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end || value == 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kz4::settings
