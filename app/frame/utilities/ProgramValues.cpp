/*
 * Holds the folders, log state and language values the program shares, and finds the running
 * executable's folder.
 */
#include "ProgramValues.h"

#include <filesystem>
#include <system_error>

#include "Utf.h"

std::u16string g_szProgramDir;
std::u16string g_szDataDir;
std::u16string g_szDocumentsDir;
// Empty until the first logged line names it, under g_logLock.
std::u16string g_szLogFileName;
std::mutex g_logLock;
int g_bLogEnabled = 0;
int g_nLanguage = 0;
int g_nLastLanguage = -1;

std::u16string ExecutableFolder() {
  std::error_code error;
  // The kernel's link gives the binary's absolute path whatever the working directory.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return {};
  }
  return kz4::text::ToUtf16Lenient(exe.parent_path().string());
}
