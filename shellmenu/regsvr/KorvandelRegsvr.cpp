// korvandel-regsvr: loads a module by its path and calls its registration entry point
// (DllRegisterServer, or DllUnregisterServer with -u); with --install-directory it writes (or,
// with -u, removes) the folder of the installed program, HKLM
// "SOFTWARE\ZOLM\Korvandel\Install" "InstallDirectory". Ends with 0 unless the answer is a
// failure code.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ModuleRegistration.h"
#include "RegistryKey.h"

namespace {

namespace reg = kz4::registry;

constexpr std::string_view kInstallKey = "SOFTWARE\\ZOLM\\Korvandel\\Install";
constexpr std::string_view kInstallValue = "InstallDirectory";

int Usage() {
  std::fputs("usage: korvandel-regsvr [-u] MODULE\n"
             "       korvandel-regsvr --install-directory FOLDER\n"
             "       korvandel-regsvr -u --install-directory\n",
             stderr);
  return 2;
}

int CallEntry(const char* module, bool unregister) {
  const reg::RegistrationResult result = reg::CallRegistrationEntry(module, unregister);
  switch (result.outcome) {
    case reg::RegistrationOutcome::LoadFailed:
      std::fprintf(stderr, "korvandel-regsvr: %s\n", result.loaderError.c_str());
      return 1;
    case reg::RegistrationOutcome::EntryMissing:
      std::fprintf(stderr, "korvandel-regsvr: %s has no %s\n", module, reg::RegistrationEntryName(unregister));
      return 1;
    case reg::RegistrationOutcome::Done:
    case reg::RegistrationOutcome::CallFailed:
      break;
  }
  std::printf("%s: %s answered 0x%08X\n", module, reg::RegistrationEntryName(unregister),
              static_cast<uint32_t>(result.answer));
  return result.outcome == reg::RegistrationOutcome::Done ? 0 : 1;
}

int WriteInstallDirectory(const char* folder) {
  reg::RegistryKey key;
  long result = reg::CreateKey(reg::RegistryKey::Root(reg::Hive::LocalMachine), kInstallKey, key);
  if (result == reg::kSuccess) {
    result = reg::SetStringValue(key, kInstallValue, folder);
  }
  if (result != reg::kSuccess) {
    // Root's registry folder refused on the way: the folder and the reason, for the one who runs it.
    const std::string why = result == reg::kAccessDenied ? reg::HiveRefusal(reg::Hive::LocalMachine) : std::string();
    std::fprintf(stderr, "korvandel-regsvr: the installation folder could not be written (error %ld)%s%s\n", result,
                 why.empty() ? "" : ": ", why.c_str());
    return 1;
  }
  return 0;
}

int RemoveInstallDirectory() {
  reg::RegistryKey key;
  long result = reg::OpenKey(reg::RegistryKey::Root(reg::Hive::LocalMachine), kInstallKey, reg::Access::ReadWrite, key);
  if (result == reg::kSuccess) {
    result = reg::DeleteValue(key, kInstallValue);
  }
  if (result != reg::kSuccess && result != reg::kFileNotFound) {
    std::fprintf(stderr, "korvandel-regsvr: the installation folder could not be removed (error %ld)\n", result);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  const bool unregister = next < argc && std::strcmp(argv[next], "-u") == 0;
  next += unregister ? 1 : 0;
  if (next < argc && std::strcmp(argv[next], "--install-directory") == 0) {
    if (unregister) {
      return next + 1 == argc ? RemoveInstallDirectory() : Usage();
    }
    return next + 2 == argc && argv[next + 1][0] == '/' ? WriteInstallDirectory(argv[next + 1]) : Usage();
  }
  return next + 1 == argc ? CallEntry(argv[next], unregister) : Usage();
}
