// kz4-regsvr32 [/s] [/u] MODULE: loads the module by its path and calls DllRegisterServer (or,
// with /u, DllUnregisterServer). /s keeps it quiet. Ends with 0 when the entry succeeded, 3 when
// the module did not load, 4 when it has no such entry, 5 when the entry failed, 2 on a wrong
// command line.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "ModuleRegistration.h"

namespace {

namespace reg = kz4::registry;

bool IsOption(std::string_view argument, char letter) {
  return argument.size() == 2 && argument[0] == '/' && (argument[1] | 0x20) == letter;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  bool unregister = false;
  const char* module = nullptr;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (IsOption(argument, 's')) {
      quiet = true;
    } else if (IsOption(argument, 'u')) {
      unregister = true;
    } else if (module == nullptr && !argument.empty()) {
      module = argv[index];
    } else {
      module = nullptr;
      break;
    }
  }
  if (module == nullptr) {
    std::fputs("usage: kz4-regsvr32 [/s] [/u] MODULE\n", stderr);
    return 2;
  }
  const reg::RegistrationResult result = reg::CallRegistrationEntry(module, unregister);
  const char* entry = reg::RegistrationEntryName(unregister);
  switch (result.outcome) {
    case reg::RegistrationOutcome::Done:
      if (!quiet) std::printf("%s in %s succeeded.\n", entry, module);
      return 0;
    case reg::RegistrationOutcome::LoadFailed:
      if (!quiet) std::fprintf(stderr, "kz4-regsvr32: the module %s did not load: %s\n", module, result.loaderError.c_str());
      return 3;
    case reg::RegistrationOutcome::EntryMissing:
      if (!quiet) std::fprintf(stderr, "kz4-regsvr32: %s has no %s\n", module, entry);
      return 4;
    case reg::RegistrationOutcome::CallFailed:
      if (!quiet) std::fprintf(stderr, "kz4-regsvr32: %s in %s failed with 0x%08X\n", entry, module, static_cast<uint32_t>(result.answer));
      return 5;
  }
  return 5;
}
