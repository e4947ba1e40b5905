// Folders below one opened by descriptor (OwnFolder.h), walked and removed from descriptors one
// name at a time with no link followed: a link swapped in for a folder on the way is neither
// entered nor its target removed, so a walk that starts in a folder of the user's own stays in it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kz4::files {

// The folder `relative` (names only, no "." or "..") below the folder open as `folderFd`, each
// name opened as a folder without following a link: its descriptor (close-on-exec), or -1.
int OpenFolderBelow(int folderFd, const std::filesystem::path& relative);

// The names in the folder open as `folderFd`, but "." and "..".
std::vector<std::string> FolderEntryNames(int folderFd);

// Removes `name` from the folder open as `parentFd`: a folder with everything below it, each
// entry from its folder's descriptor; a link or any other entry as the name itself, never what
// it points to. True when the name is gone.
bool RemoveTreeAt(int parentFd, const char* name);

}  // namespace kz4::files
