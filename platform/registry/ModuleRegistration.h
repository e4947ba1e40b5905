// Calling a module's registration entry (DllRegisterServer or DllUnregisterServer), as the
// registration tools do: the module is loaded by the path given, the entry called once and the
// module let go again.
#pragma once

#include <cstdint>
#include <string>

namespace kz4::registry {

enum class RegistrationOutcome { Done, LoadFailed, EntryMissing, CallFailed };

struct RegistrationResult {
  RegistrationOutcome outcome = RegistrationOutcome::LoadFailed;
  int32_t answer = 0;       // the entry's answer, when it was called
  std::string loaderError;  // the loader's message, when the module did not load
};

// The entry's name for the direction.
const char* RegistrationEntryName(bool unregister);

// Loads the module, calls the entry and unloads it. A negative answer is CallFailed.
RegistrationResult CallRegistrationEntry(const char* modulePath, bool unregister);

}  // namespace kz4::registry
