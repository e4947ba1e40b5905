#include "SettingsReadingScope.h"

namespace kz4::settings {
namespace {

thread_local int t_depth = 0;
// Null stands for a file that was not there or could not be read.
thread_local std::map<std::string, std::shared_ptr<const SettingsFile>> t_seen;

}  // namespace

SettingsReadingScope::SettingsReadingScope() { ++t_depth; }

SettingsReadingScope::~SettingsReadingScope() {
  if (--t_depth == 0) {
    t_seen.clear();
  }
}

std::shared_ptr<const SettingsFile> SettingsReadingScope::FileSeen(
    const std::filesystem::path& path, const Read& read) {
  if (t_depth == 0) {
    return read(path);
  }
  const std::string key = path.string();
  const auto found = t_seen.find(key);
  if (found != t_seen.end()) {
    return found->second;
  }
  return t_seen[key] = read(path);
}

}  // namespace kz4::settings
