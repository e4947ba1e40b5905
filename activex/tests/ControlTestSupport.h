// Shared by the control tests: controls made through the library's class-object entry, calls by
// member name with variants, and the texts and codes a script reads back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DispatchObject.h"
#include "ModuleEntries.h"
#include "Utf.h"

namespace activextest {

using kz4::dispatch::DispatchObject;
using kz4::dispatch::DispatchVariant;
using kz4::dispatch::HRESULT;

inline constexpr char kXadesClass[] = "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}";
inline constexpr char kXmlDsigClass[] = "{715B777F-3005-4C9C-8B7F-99C3C24D5704}";

struct ReleaseControl {
  void operator()(DispatchObject* control) const { control->Release(); }
};
using ControlPtr = std::unique_ptr<DispatchObject, ReleaseControl>;

inline ControlPtr MakeControl(const char* classId) {
  DispatchObject* control = nullptr;
  EXPECT_EQ(DllGetClassObject(classId, &control), kz4::dispatch::S_OK);
  return ControlPtr(control);
}

inline DispatchVariant Text(std::string_view utf8) { return DispatchVariant::Text(kz4::text::ToUtf16(utf8)); }
inline DispatchVariant Short(int16_t value) { return DispatchVariant::Short(value); }
inline DispatchVariant Long(int32_t value) { return DispatchVariant::Long(value); }
// An out parameter the caller provides (not a null pointer).
inline DispatchVariant OutText() { return DispatchVariant::Text(u""); }
inline DispatchVariant OutLong(int32_t start = 0) { return DispatchVariant::Long(start); }
// An out parameter passed as a null pointer.
inline DispatchVariant Null() { return DispatchVariant(); }

// A call by name: the member's result and the arguments as the call left them.
struct Called {
  HRESULT result;
  std::vector<DispatchVariant> arguments;
  std::string TextAt(size_t i) const { return kz4::text::ToUtf8(arguments.at(i).Text()); }
  int32_t LongAt(size_t i) const { return arguments.at(i).Integer().value_or(-999); }
};

inline Called Call(DispatchObject& control, std::string_view name, std::vector<DispatchVariant> arguments) {
  const kz4::dispatch::DISPID dispid = control.GetIDOfName(name);
  EXPECT_NE(dispid, kz4::dispatch::DISPID_UNKNOWN) << name;
  const HRESULT result = control.Invoke(dispid, arguments);
  return {result, std::move(arguments)};
}

inline uint32_t ErrorCode(DispatchObject& control) {
  return static_cast<uint32_t>(Call(control, "GetErrorCode", {OutLong()}).LongAt(0));
}

inline std::string ErrorDescription(DispatchObject& control) {
  return Call(control, "GetErrorDescription", {OutText()}).TextAt(0);
}

}  // namespace activextest
