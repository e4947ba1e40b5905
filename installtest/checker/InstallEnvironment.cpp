/*
 * Resolves the folders, the tool and the rights the checker works with. A setting is looked up
 * first and decides when present; otherwise the answer is mostly derived from ProgramFolder.
 * LibraryLoadsByName joins the name table with SystemDirectory to try a real load.
 */
#include "InstallEnvironment.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <utility>

#include "AsciiCase.h"
#include "EffectiveUser.h"
#include "LibrarySettings.h"
#include "RegistryKey.h"

namespace kz4::installtest {
namespace {

// An empty folder stays empty, so an unknown one does not turn into "/", the root.
std::string WithClosingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') {
    folder += '/';
  }
  return folder;
}

bool MayWrite(const std::filesystem::path& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::string_view LibraryFileForName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kNames = {{
      {kCapicomName, kCapicomFile},
      {kControlName, kControlFile},
  }};
  for (const auto& [known, file] : kNames) {
    // Equal sizes turn the prefix test into a full comparison: "capicom.dll.bak" does not match.
    if (known.size() == name.size() && kz4::text::StartsWithNoCase(name, known)) {
      return file;
    }
  }
  return {};
}

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.is_absolute()) {
    return {};
  }
  return WithClosingSlash(self.parent_path().string());
}

std::string SystemDirectory() {
  if (const std::optional<std::string> setting = kz4::settings::Lookup("KZ4_SYSTEM_DIRECTORY")) {
    // A relative setting yields empty and does not fall back to the program folder.
    return std::filesystem::path(*setting).is_absolute() ? WithClosingSlash(*setting) : std::string();
  }
  return ProgramFolder();
}

std::optional<std::string> LibrarySearchPath() {
  if (const std::optional<std::string> setting = kz4::settings::Lookup("KZ4_LIBRARY_SEARCH_PATH")) {
    return setting;
  }
  const std::string system = SystemDirectory();
  if (system.empty()) {
    // nullopt means no folder is known; a setting that is present is handed on unchanged.
    return std::nullopt;
  }
  return system;
}

std::string RegistrationToolPath() {
  if (const std::optional<std::string> setting = kz4::settings::Lookup("KZ4_REGSVR32")) {
    return *setting;
  }
  // If the program folder is unknown, this is the bare tool name.
  return ProgramFolder() + "kz4-regsvr32";
}

bool IsAdministrator() {
  if (const std::optional<std::string> setting = kz4::settings::Lookup("KZ4_INSTALL_ADMINISTRATOR")) {
    // Any value but "1" means no, even for root, as the setting is tested first.
    return *setting == "1";
  }
  if (kz4::settings::ActsAsRoot()) {
    return true;
  }
  namespace reg = kz4::registry;
  // An unknown system directory is empty, which MayWrite answers with false.
  return MayWrite(reg::HiveFolder(reg::Hive::ClassesRoot)) && MayWrite(reg::HiveFolder(reg::Hive::LocalMachine)) &&
         MayWrite(SystemDirectory());
}

bool LibraryLoadsByName(std::string_view name) {
  const std::string_view file = LibraryFileForName(name);
  const std::string folder = SystemDirectory();
  if (file.empty() || folder.empty()) {
    return false;
  }
  const std::string path = folder + std::string(file);
  // A library that was loaded once stays in the process (C++ libraries are not unloaded), and
  // the loader would hand it out again by its path even after the file went away.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return false;
  }
  // RTLD_NOW resolves all functions at once, so a library with an unresolved one fails here and
  // not at a later call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return false;
  }
  ::dlclose(handle);
  return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder gives the name alone, and an empty name leaves the folder without an added
  // slash.
  if (!path.empty() && path.back() != '/' && !name.empty()) {
    path += '/';
  }
  path += name;
  return path;
}

}  // namespace kz4::installtest
