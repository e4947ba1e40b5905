// What the build-step programs that turn the text source into files share: reading the source
// and writing an output that is never left half written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "TextSource.h"

namespace kz4::texts {

// Reads and checks the text source file; on failure `error` says why (the file or the line).
bool ReadTextSourceFile(const std::filesystem::path& path, TextSource& out, std::string& error);

// Writes the bytes beside the output's name and renames them over it, so a failed run leaves
// either the old output or none; on failure `error` says why.
bool WriteGeneratedFile(const std::filesystem::path& output, std::string_view bytes, std::string& error);

}  // namespace kz4::texts
