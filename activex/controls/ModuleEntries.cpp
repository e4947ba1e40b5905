/*
 * Implements the library's exported entry points on top of the registration functions and the two
 * control classes. Registration first works out where this library lies on disk and passes that
 * path on. Creation matches the class identifier and returns a new control owned by the caller,
 * and the unload answer comes from the count that LiveControl keeps.
 */
#include "ModuleEntries.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "AsciiCase.h"
#include "CKZ4XADES.h"
#include "CKZ4XMLDSIG.h"
#include "ControlRegistration.h"
#include "LiveControls.h"

namespace dsp = kz4::dispatch;
using kz4::activex::LiveControl;

namespace {

// The absolute path of this library, as the registry's server entries name it.
std::string ModulePath() {
  Dl_info info{};
  // Looking up the address of a function in this library makes the loader name this library's
  // file, not the host program's.
  if (::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
  // If the path cannot be resolved, the loader's own name for the file is used, which may be
  // relative.
  return error ? std::string(info.dli_fname) : path.string();
}

// A string is built from a, so it must not be null; DllGetClassObject checks that before calling.
bool SameId(const char* a, std::string_view b) { return kz4::text::ToUpperAscii(a) == kz4::text::ToUpperAscii(b); }

}  // namespace

dsp::HRESULT DllRegisterServer() {
  const std::string path = ModulePath();
  return path.empty() ? dsp::SELFREG_E_CLASS : kz4::activex::RegisterControls(path);
}

dsp::HRESULT DllUnregisterServer() { return kz4::activex::UnregisterControls(); }

dsp::HRESULT DllGetClassObject(const char* classId, dsp::DispatchObject** control) {
  if (control == nullptr) {
    return dsp::E_POINTER;
  }
  *control = nullptr;
  if (classId == nullptr) {
    return dsp::CLASS_E_CLASSNOTAVAILABLE;
  }
  // No exception may cross the C entry point. Whatever a constructor throws is reported as
  // E_OUTOFMEMORY, and *control is still null because it is assigned only after construction
  // succeeds.
  try {
    if (SameId(classId, kz4::activex::kXadesControlClass.classId)) {
      *control = new kz4::activex::CKZ4XADES();
    } else if (SameId(classId, kz4::activex::kXmlDsigControlClass.classId)) {
      *control = new kz4::activex::CKZ4XMLDSIG();
    } else {
      return dsp::CLASS_E_CLASSNOTAVAILABLE;
    }
  } catch (...) {
    return dsp::E_OUTOFMEMORY;
  }
  return dsp::S_OK;
}

dsp::HRESULT DllCanUnloadNow() { return LiveControl::Count() == 0 ? dsp::S_OK : dsp::S_FALSE; }
