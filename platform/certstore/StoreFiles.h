// File helpers shared by the folder store and the key folder: whole-file reads, replacement by
// a temporary file renamed over the old one, and the checks on names that come from outside.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kz4::certstore {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path);

// Writes the bytes to a temporary file in the same folder, gives it the mode, flushes it to disk
// and renames it over `path`. On failure the old file is left as it was, no temporary file
// remains and errno holds the first failure's cause.
bool ReplaceFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode);
// The same for the file `name` in the folder open as `folderFd`: the folder is never looked up
// by its name again, so a folder swapped for another under that name meanwhile is not written.
bool ReplaceFileAt(int folderFd, const std::string& name, std::span<const uint8_t> bytes,
                   mode_t mode);

// Tests only: called by ReplaceFile with the target path once the temporary file is written and
// before it is renamed, so that a test can stop a writer at that point. Empty: no call.
void SetBeforeRenameHookForTests(std::function<void(const std::filesystem::path&)> hook);

// True for 1 to 128 characters of letters, digits, '-', '_' and '.', not starting with '.'.
// Store names and key container names must pass it before they become part of a path.
bool IsSafeName(std::string_view name);

// `folder / name` when the name passes IsSafeName and the joined path still lies directly in
// the folder; nothing otherwise.
std::optional<std::filesystem::path> ChildPath(const std::filesystem::path& folder,
                                               std::string_view name);

// Upper-case hex of the SHA-1 hash of the bytes (40 characters).
std::string Sha1Hex(std::span<const uint8_t> bytes);

}  // namespace kz4::certstore
