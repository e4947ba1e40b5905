// Where the installation checker finds what it checks, from the library settings (see
// LibrarySettings.h), so tests run it on temporary folders:
//   KZ4_SYSTEM_DIRECTORY       the program's library folder, where libraries are installed and
//                              loaded by name (default: the folder of the running program);
//   KZ4_LIBRARY_SEARCH_PATH    the folders searched for stale copies, separated by ":"
//                              (default: the system directory);
//   KZ4_REGSVR32               the registration tool (default: kz4-regsvr32 beside the program);
//   KZ4_INSTALL_ADMINISTRATOR  "1" or "0" in place of the check below (tests);
//   KZ4_INSTALL_FILE_LIMIT     the largest file whose digest is taken, in bytes (default 256 MiB).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kz4::installtest {

// The names the checked libraries are known by and our files for them.
inline constexpr std::string_view kCapicomName = "capicom.dll";
inline constexpr std::string_view kControlName = "KZ4Activex.dll";
inline constexpr std::string_view kCapicomFile = "libKZ4CertObjects.so";
inline constexpr std::string_view kControlFile = "libKZ4ActiveX.so";

// Our file for a library name (compared without regard to case), or empty.
std::string_view LibraryFileForName(std::string_view name);

// The folder of the running program, ending with "/"; empty when it cannot be told.
std::string ProgramFolder();

// The system directory ending with "/"; empty when it cannot be told.
std::string SystemDirectory();

// The search path text as it stands; empty when it cannot be read.
std::optional<std::string> LibrarySearchPath();

// The registration tool's path.
std::string RegistrationToolPath();

// Root, or write access to the registry's machine hives and to the system directory.
bool IsAdministrator();

// Loads the named library from the system directory (through the name table) and lets it go
// again; false when it is unknown, missing or does not load.
bool LibraryLoadsByName(std::string_view name);

// Joins a folder and a file name with one "/" between them.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace kz4::installtest
