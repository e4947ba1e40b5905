// The certificate-object library's registration: the entries under which callers of the older
// interface find it ("CAPICOM.Store", its class and type library), written and removed by the
// registration tool through DllRegisterServer and DllUnregisterServer.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "RegistryCodes.h"
#include "StoreClass.h"

namespace {

namespace reg = kz4::registry;

using kz4::certobjects::kStoreClass;

// A registry number as a failure result (a Windows HRESULT of the Win32 facility).
int32_t FailureFromError(long error) {
  return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

std::string ModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  return std::filesystem::absolute(info.dli_fname, error).string();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
  const std::string path = ModulePath();
  if (path.empty()) {
    return FailureFromError(reg::kFileNotFound);
  }
  const long result = reg::RegisterClassEntries(kStoreClass, path);
  return result == reg::kSuccess ? 0 : FailureFromError(result);
}

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  const long result = reg::UnregisterClassEntries(kStoreClass);
  return result == reg::kSuccess ? 0 : FailureFromError(result);
}
