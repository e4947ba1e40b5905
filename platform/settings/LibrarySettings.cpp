#include "LibrarySettings.h"

#include <charconv>
#include <cstdlib>
#include <map>

#include "ChangedFileCache.h"
#include "EffectiveUser.h"
#include "SettingsReadingScope.h"

namespace kz4::settings {

// The settings of one file, by name.
struct SettingsFile {
  std::map<std::string, std::string, std::less<>> values;
  // A file the process may not take (see ReadNamedFile): it holds no values.
  bool refused = false;
};

namespace {

// A settings file is a handful of lines; anything larger is not read.
constexpr size_t kMaxFileBytes = 64 * 1024;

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

SettingsFile Parse(const std::vector<uint8_t>& bytes) {
  SettingsFile file;
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view text = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t equals = text.find('=');
    if (text.empty() || text.front() == '#' || equals == std::string_view::npos) {
      continue;
    }
    const std::string_view value = Trim(text.substr(equals + 1));
    // The last line naming a setting wins, as in most configuration files; an empty value
    // counts as not set.
    std::string name(Trim(text.substr(0, equals)));
    if (value.empty()) {
      file.values.erase(name);
    } else {
      file.values[std::move(name)] = std::string(value);
    }
  }
  return file;
}

// Read only when the file changed since it was last read.
std::shared_ptr<const SettingsFile> ReadFile(const std::filesystem::path& path) {
  static ChangedFileCache<SettingsFile> cache;
  return cache.Get(path, &Parse, kMaxFileBytes);
}

// A file the environment names: a process acting as root takes it only when nobody but root can
// have written it, and reads it from the descriptor the judging walk opened. The judgement walks
// the path, so it is made when the file is read anew (its identity changed), not at every look.
std::shared_ptr<const SettingsFile> ReadNamedFile(const std::filesystem::path& path) {
  if (!ActsAsRoot()) {
    return ReadFile(path);
  }
  static ChangedFileCache<SettingsFile> judged;
  static const auto refused = std::make_shared<const SettingsFile>(SettingsFile{{}, true});
  return judged.GetJudged(path, &Parse, kMaxFileBytes, &OpenUserConfiguration, refused);
}

std::shared_ptr<const SettingsFile> SeenNamedFile(const std::filesystem::path& path) {
  if (path.empty()) {
    return nullptr;
  }
  return SettingsReadingScope::FileSeen(path, &ReadNamedFile);
}

std::optional<std::string> ValueIn(const std::shared_ptr<const SettingsFile>& file,
                                   std::string_view name) {
  if (!file) {
    return std::nullopt;
  }
  const auto found = file->values.find(name);
  if (found == file->values.end()) {
    return std::nullopt;
  }
  return found->second;
}

constexpr char kSystemFile[] = "/etc/korvandel/libraries.conf";

}  // namespace

namespace {

std::filesystem::path UserSettingsFileNamed() {
  if (auto config = Environment("XDG_CONFIG_HOME")) {
    return std::filesystem::path(*config) / "korvandel" / "libraries.conf";
  }
  if (auto home = Environment("HOME")) {
    return std::filesystem::path(*home) / ".config" / "korvandel" / "libraries.conf";
  }
  return {};
}

}  // namespace

std::filesystem::path UserSettingsFile() {
  std::filesystem::path file = UserSettingsFileNamed();
  if (!file.empty() && !MayTakeUserConfiguration(file)) {
    return {};
  }
  return file;
}

std::filesystem::path SystemSettingsFile() {
  // Named by the environment, it is judged as the user's own file is.
  if (auto file = Environment("KZ4_SYSTEM_SETTINGS_FILE"); file && MayTakeUserConfiguration(*file)) {
    return *file;
  }
  return kSystemFile;
}

std::optional<std::string> Lookup(std::string_view name) {
  const std::string key(name);
  if (auto value = Environment(key.c_str())) {
    return value;
  }
  // The files as UserSettingsFile and SystemSettingsFile choose them, each judged once per
  // identity instead of at every lookup.
  if (auto value = ValueIn(SeenNamedFile(UserSettingsFileNamed()), name)) {
    return value;
  }
  if (auto named = Environment("KZ4_SYSTEM_SETTINGS_FILE")) {
    const std::shared_ptr<const SettingsFile> file = SeenNamedFile(*named);
    if (!file || !file->refused) {
      return ValueIn(file, name);
    }
  }
  return ValueIn(SettingsReadingScope::FileSeen(kSystemFile, &ReadFile), name);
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
