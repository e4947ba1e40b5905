// Whole-file writing and reading relative to the data folder or the program folder, folder
// creation, existence tests and the user's folders.
//
// Base folder code: 1 puts g_szDataDir before the folder text, 2 g_szProgramDir, any other value
// takes the folder text as an absolute path. Folder texts for codes 1 and 2 begin with "/"; a
// non-empty name is appended after "/".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kBaseAbsolute = 0;
inline constexpr int kBaseDataFolder = 1;
inline constexpr int kBaseProgramFolder = 2;

// The path a base code, folder text and name give; empty for base 1 or 2 while that base folder
// is not known.
std::u16string BuildPath(int base, std::u16string_view folder, std::u16string_view name);

// Writes the text as UTF-8 to a temporary file beside the target, flushes it to disk and renames
// it over the target, so that the old file stays whole until the new one is complete. With the
// switch set the folders are created first. 1 when the file is in place, else 0 (errno then
// tells why when the file system refused it). The data
// folder (base 1) never falls back to the program folder: settings are not written there.
int WriteTextFile(int base, std::u16string_view folder, std::u16string_view name,
                  std::u16string_view text, int createFolders);

// Writes the bytes to a temporary file beside the absolute path, flushes it to disk and renames
// it over the path, as WriteTextFile does with a text. 1 when the file is in place, else 0 and
// errno tells why.
int WriteWholeFile(std::u16string_view path, std::span<const uint8_t> bytes);

// The text of a write that failed, followed on a line of its own by the system's words for the
// errno `cause` (a read-only folder, a full disk); the text alone for 0.
std::u16string WithSystemReason(const std::u16string& text, int cause);

// 1 when the file opened and is not empty; unless checkOnly, its text (up to the first zero
// byte) goes into `out`. 0 with `out` unchanged otherwise. Base 1 falls back to base 2, so an
// empty or missing copy in the data folder lets the program folder's copy be read.
int ReadTextFile(int base, std::u16string_view folder, std::u16string_view name,
                 std::u16string& out, int checkOnly);

// The bytes of a non-empty regular file (base 2 or absolute); 1 on success, else 0 with `out`
// unchanged.
int ReadWholeFile(std::u16string_view name, std::vector<uint8_t>& out, int base,
                  std::u16string_view folder);

// 1 when a file or folder exists at the folder (base 2 or absolute) joined with the name.
int FileExists(std::u16string_view name, int base, std::u16string_view folder);

// Makes the file writable by its owner and deletes it; non-zero when it was deleted. Root removes a
// name only in a folder it reaches through its own folders, and in one others may write (a sticky
// folder) only a name of its own.
int ForceDeleteFile(std::u16string_view path);

// Creates every missing folder of the base folder followed by the path. 1, or -1 when a
// leading folder is still missing after an attempt to create it (folders made so far stay).
int CreateDirectoryPath(int base, std::u16string_view path);
// Creates every missing folder before each "/" of the absolute path (the part after the last
// "/" is not created); failures are ignored. Always 0.
int CreateDirectoryPath(const std::string& path);

// The user's folder of that name as UTF-16LE bytes with a terminator: "AppData" is the XDG data
// folder, "Personal" the XDG documents folder. 0 when found, else -1 with `out` emptied.
int ReadShellFolderValue(std::vector<uint8_t>& out, std::u16string_view valueName);

// Sets g_szDataDir (data folder + "/Korvandel") and g_szDocumentsDir; bit 0x01 when the data
// folder was found, 0x10 when the documents folder was found.
int InitUserFolders();
