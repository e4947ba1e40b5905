// What every automation control offers a client that does not know its typed interface: the
// interfaces it answers, its members by name and number, the call by number, its type
// information, and its error record for a caller's own refusals. Controls are made by the
// library's class-object entry and given back with Release.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "DispatchTypes.h"
#include "DispatchVariant.h"
#include "TypeInformation.h"

namespace kz4::dispatch {

class DispatchObject {
 public:
  // S_OK when the control's interface map holds the interface, else E_NOINTERFACE.
  virtual HRESULT QueryInterface(Guid iid) const = 0;
  // The member's number (names compared without regard to case), DISPID_UNKNOWN for none.
  virtual DISPID GetIDOfName(std::string_view name) const = 0;
  // Calls a member: the member's own result, or DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
  // DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when the call does not fit it (nothing was called).
  virtual HRESULT Invoke(DISPID dispid, std::vector<DispatchVariant>& arguments) = 0;
  virtual const InterfaceInfo& GetTypeInfo() const = 0;
  // Records a code in the library object's error record, as the control does for its own
  // refusals, so that the next GetErrorCode reads it.
  virtual void RecordError(uint32_t code) = 0;
  // Destroys the control and its library object.
  virtual void Release() = 0;

 protected:
  virtual ~DispatchObject() = default;
};

}  // namespace kz4::dispatch
