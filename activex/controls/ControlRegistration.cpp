/*
 * Registers and removes the control classes by walking kControlClasses and turning registry
 * results into HRESULTs.
 */
#include "ControlRegistration.h"

#include "IKZ4XADES.h"
#include "IKZ4XMLDSIG.h"
#include "RegistryCodes.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;
namespace reg = kz4::registry;

// Stops the build if the identifiers written to the registry differ from those the interfaces
// declare.
static_assert(kXadesControlClass.classId == CLSID_KZ4XADES && kXadesControlClass.interfaceId == IID_IKZ4XADES);
static_assert(kXmlDsigControlClass.classId == CLSID_KZ4XMLDSIG && kXmlDsigControlClass.interfaceId == IID_IKZ4XMLDSIG);

namespace {

dsp::HRESULT FromRegistry(long result) {
  // Keeps the low 16 bits and adds the Win32 failure prefix: 5 becomes 0x80070005.
  return result == reg::kSuccess ? dsp::S_OK
                                 : static_cast<dsp::HRESULT>((static_cast<uint32_t>(result) & 0xFFFFu) | 0x80070000u);
}

}  // namespace

dsp::HRESULT RegisterControls(const std::string& modulePath) {
  for (const reg::ClassDescription* c : kControlClasses) {
    const long result = reg::RegisterClassEntries(*c, modulePath);
    // The first failure ends the loop, and classes already written stay registered.
    if (result != reg::kSuccess) {
      return FromRegistry(result);
    }
  }
  return dsp::S_OK;
}

dsp::HRESULT UnregisterControls() {
  for (const reg::ClassDescription* c : kControlClasses) {
    const long result = reg::UnregisterClassEntries(*c);
    if (result != reg::kSuccess) {
      return FromRegistry(result);
    }
  }
  return dsp::S_OK;
}

}  // namespace kz4::activex
