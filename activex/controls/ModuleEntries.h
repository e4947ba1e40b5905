// The entry points the control library exports by name: registration, the class-object entry
// that makes a control of a class, and whether the library may be unloaded.
#pragma once

#include "DispatchObject.h"

extern "C" {
// Writes (or removes) the registry entries of both controls and the type library.
__attribute__((visibility("default"))) kz4::dispatch::HRESULT DllRegisterServer();
__attribute__((visibility("default"))) kz4::dispatch::HRESULT DllUnregisterServer();
// A new control of the class (its identifier in braces, any case of hex letters): S_OK with
// *control set, CLASS_E_CLASSNOTAVAILABLE for another class, E_POINTER for a null out.
// The caller gives the control back with its Release.
__attribute__((visibility("default"))) kz4::dispatch::HRESULT DllGetClassObject(const char* classId,
                                                                               kz4::dispatch::DispatchObject** control);
// S_OK when no control made by the library is alive, else S_FALSE.
__attribute__((visibility("default"))) kz4::dispatch::HRESULT DllCanUnloadNow();
}

// The signature of DllGetClassObject, for callers that find it by name.
using KZ4GetClassObjectEntry = kz4::dispatch::HRESULT (*)(const char*, kz4::dispatch::DispatchObject**);
