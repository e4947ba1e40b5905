/*
 * Loads a module with dlopen, finds the entry for the asked direction and turns its answer into an
 * outcome; once the load succeeds, the missing-entry branch and the called branch both reach
 * dlclose.
 */
#include "ModuleRegistration.h"

#include <dlfcn.h>

namespace kz4::registry {

const char* RegistrationEntryName(bool unregister) {
  return unregister ? "DllUnregisterServer" : "DllRegisterServer";
}

RegistrationResult CallRegistrationEntry(const char* modulePath, bool unregister) {
  using EntryPoint = int32_t (*)();
  RegistrationResult result;
  void* handle = ::dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    result.loaderError = error != nullptr ? error : "";
    return result;
  }
  const auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, RegistrationEntryName(unregister)));
  if (entry == nullptr) {
    result.outcome = RegistrationOutcome::EntryMissing;
  } else {
    result.answer = entry();
    // Only the sign counts: an answer of 1 is still Done, -1 is CallFailed.
    result.outcome = result.answer < 0 ? RegistrationOutcome::CallFailed : RegistrationOutcome::Done;
  }
  ::dlclose(handle);
  return result;
}

}  // namespace kz4::registry
