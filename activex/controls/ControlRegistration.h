// The registry entries of the control library: for each control its program identifiers and
// class key, and the library's type information, all under HKCR of the registry stand-in.
#pragma once

#include <string>
#include <string_view>

#include "DispatchTypes.h"

namespace kz4::activex {

inline constexpr dispatch::Guid LIBID_KZ4ActiveX = "{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}";

// What the registry says about one control class.
struct ControlClass {
  dispatch::Guid classId;
  dispatch::Guid interfaceId;
  std::string_view interfaceName;
  std::string_view friendlyName;
  std::string_view progId;             // versioned
  std::string_view independentProgId;  // version-independent
};

// The two controls of the library.
const ControlClass& XadesControlClass();
const ControlClass& XmlDsigControlClass();

// Writes both classes and the type library with the module's path. S_OK, or a failure code made
// from the registry's number.
dispatch::HRESULT RegisterControls(const std::string& modulePath);
// Removes what RegisterControls wrote (the "CLSID" key itself stays). S_OK when nothing is left.
dispatch::HRESULT UnregisterControls();

}  // namespace kz4::activex
