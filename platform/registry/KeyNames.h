// How key names map to folder names: "%", "/" and a leading "." are written as %25, %2F and %2E,
// so every key name has a folder and no folder is taken for the values file (".values").
#pragma once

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

// The folder of the subkey of that name in the key folder open as `folderFd`, whatever the case
// of its letters, opened with no link followed (a link under a key's name is no key); its name
// in the folder in `outEntry`. Its descriptor, or -1 with errno set (ENOENT: no such subkey).
int OpenSubkeyFolderAt(int folderFd, std::string_view name, std::string& outEntry);

// The names of the subkeys in the key folder open as `folderFd` (its folders, not links), sorted
// as the registry enumerates them (case of A to Z ignored); where `ownerOnly`, only folders root
// alone can have written (see OwnerOnlyPath.h).
std::vector<std::string> SubkeyNamesAt(int folderFd, bool ownerOnly);

}  // namespace kz4::registry
