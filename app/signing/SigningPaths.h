// Paths as the signing pages type, store and propose them: "\" and "/" both separate folders
// (paths typed as the program's users know them, and folders stored in earlier settings), and a
// folder and a name are joined with "/".
#pragma once

#include <string>
#include <string_view>

// The position of the last "/" or "\" of the path, or npos when it has none.
size_t LastPathSeparator(std::u16string_view path);
// The part after the last separator (the whole text when there is none).
std::u16string FileNameOf(std::u16string_view path);
// The part before the last separator, without it (empty when there is none).
std::u16string FolderOf(std::u16string_view path);
// The folder and the name joined with "/": nothing is added when the folder is empty or already
// ends with a separator.
std::u16string JoinFolderAndName(std::u16string_view folder, std::u16string_view name);
// The path with every "\" turned into "/", as the file system here takes it.
std::u16string LocalPath(std::u16string path);
// The address the engine reads a local file by: "file:///" and the local path (whose own leading
// "/" is the third one); an address that already begins with "file:///" or "http://" is kept.
std::u16string FileAddressOf(const std::u16string& path);
// Whether the local path names a regular file / a folder / anything at all.
bool IsRegularFile(const std::u16string& path);
bool IsFolder(const std::u16string& path);
bool PathExists(const std::u16string& path);
// Whether the file system of the path's folder takes its name: the name's bytes within the
// folder's name limit (a folder that cannot be asked is taken to hold the usual 255).
bool NameFitsFolder(const std::u16string& path);
// The path in the same folder with its name cut short, at a whole character before
// `ending` ("" keeps the name's own ending), so that the file system takes it; the path itself
// when it fits.
std::u16string PathThatFits(const std::u16string& path, std::u16string_view ending);

// Whether a signature-file field's text names no file: empty, ending with a separator, or the
// path of a folder (the default folder a page starts with).
bool NamesNoFile(const std::u16string& path);
