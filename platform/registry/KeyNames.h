// How key names map to folder names: "%", "/" and a leading "." are written as %25, %2F and %2E,
// so every key name has a folder and no folder is taken for the values file (".values").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz4::registry {

inline constexpr std::string_view kValuesFileName = ".values";

std::string FolderNameOf(std::string_view keyName);
std::string KeyNameOf(std::string_view folderName);

// True when the texts are equal, A to Z compared without regard to case.
bool EqualNoCase(std::string_view a, std::string_view b);

// The names of a "\"-separated key path; a trailing "\" is ignored, "" gives no names. False for
// an empty name inside the path.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& out);

// The folder of the parent's subkey of that name, whatever the case of its letters.
std::optional<std::filesystem::path> FindSubkeyFolder(const std::filesystem::path& parent, std::string_view name);

// The subkeys' names, sorted as the registry enumerates them (case of A to Z ignored).
std::vector<std::string> SubkeyNames(const std::filesystem::path& folder);

}  // namespace kz4::registry
