// The outside libraries the older core loads by name, and where they are looked for: the names
// its callers know them by map to our files, which are opened only by absolute path from the
// folder of this library (the program's own folder), never through the loader's search path.
#pragma once

#include <filesystem>
#include <string_view>

namespace kz4::legacy {

// Our file for a library name ("capicom.dll", "KZ4selectcertificate.dll"); empty for a name the
// table does not know.
std::string_view OurLibraryFile(std::string_view name);

// The absolute path of the named library in this library's folder; empty when the name is
// unknown or the folder cannot be told.
std::filesystem::path OutsideLibraryPath(std::string_view name);

// dlopen of OutsideLibraryPath(name); null when it is missing or does not load.
void* OpenOutsideLibrary(std::string_view name);

}  // namespace kz4::legacy
