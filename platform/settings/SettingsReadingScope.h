// While one lives on a thread, each settings file is looked at once, when a setting first needs
// it, however many settings are looked up: a signature takes all its settings from one state of
// the files, at the cost of one stat per file. A file changed meanwhile is seen by the next
// scope, or by the next lookup outside any scope. Scopes nest; the outermost one counts.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kz4::settings {

struct SettingsFile;

class SettingsReadingScope {
 public:
  SettingsReadingScope();
  ~SettingsReadingScope();
  SettingsReadingScope(const SettingsReadingScope&) = delete;
  SettingsReadingScope& operator=(const SettingsReadingScope&) = delete;

  using Read = std::function<std::shared_ptr<const SettingsFile>(const std::filesystem::path&)>;

  // The file as first read in this thread's scope; read now (and, in a scope, remembered) when
  // it was not.
  static std::shared_ptr<const SettingsFile> FileSeen(const std::filesystem::path& path,
                                                      const Read& read);
};

}  // namespace kz4::settings
