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

// What a call does with the user's private key and with the signed document the control hands
// out, so that a caller standing between a script and the control can ask the user first and
// hand out only what a successful signing made.
enum class CallKind {
  Other,
  UsesPrivateKey,   // makes a new signature with the chosen certificate's key
  MakesSigned,      // makes the signed document from a given one without the key (time stamps)
  ReadsSigned,      // hands out the signed document
};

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
  // The kind of a call of the member with these arguments, before it is made.
  virtual CallKind KindOfCall(DISPID dispid, const std::vector<DispatchVariant>& arguments) const = 0;
  // Records a code in the library object's error record, as the control does for its own
  // refusals, so that the next GetErrorCode reads it.
  virtual void RecordError(uint32_t code) = 0;
  // Destroys the control and its library object.
  virtual void Release() = 0;

 protected:
  virtual ~DispatchObject() = default;
};

}  // namespace kz4::dispatch
