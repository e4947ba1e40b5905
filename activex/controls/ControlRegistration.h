// The registry entries of the control library: both control classes (ControlClasses.h) with
// their program identifiers, class keys, interfaces and the library's type information, written
// and removed through the shared class registration under HKCR of the registry stand-in.
#pragma once

#include <string>

#include "ControlClasses.h"
#include "DispatchTypes.h"

namespace kz4::activex {

// Writes both classes and the type library with the module's path. S_OK, or a failure code made
// from the registry's number.
dispatch::HRESULT RegisterControls(const std::string& modulePath);
// Removes what RegisterControls wrote (the "CLSID" key itself stays). S_OK when nothing is left.
dispatch::HRESULT UnregisterControls();

}  // namespace kz4::activex
