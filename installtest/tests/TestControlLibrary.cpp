// A library that registers like the web control library (its class, program identifiers, type
// library and version under HKCR), for checker tests that run before or without the real one.
// Built a second time with KZ4_FAILING_REGISTRATION, its entries fail.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "ClassRegistration.h"
#include "RegistryCodes.h"

namespace {

namespace reg = kz4::registry;

constexpr reg::ClassDescription kControlClass = {
    "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}", "KZ4XADES Class", "KZ4ActiveX.KZ4XADES.1", "KZ4ActiveX.KZ4XADES",
    "{5D6B3E47-2B1C-4E58-9C3F-3C1C2A7E0D11}", "1.0", "KZ4ActiveX 1.0 Type Library", "apartment", {}, {},
    {"131473", "1.0"}};

std::string ModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::absolute(info.dli_fname).string();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
#ifdef KZ4_FAILING_REGISTRATION
  return static_cast<int32_t>(0x80004005u);
#else
  return reg::RegisterClassEntries(kControlClass, ModulePath()) == reg::kSuccess ? 0
                                                                                : static_cast<int32_t>(0x80004005u);
#endif
}

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {
#ifdef KZ4_FAILING_REGISTRATION
  return static_cast<int32_t>(0x80004005u);
#else
  return reg::UnregisterClassEntries(kControlClass) == reg::kSuccess ? 0 : static_cast<int32_t>(0x80004005u);
#endif
}
