// The dispatch part both controls share: the interface map, members by name and number, calls
// by number, the type information and the release, over the control class's own member table
// (Control::Table()) and its interface identifier (Control::kInterfaceId).
#pragma once

#include <string_view>
#include <vector>

#include "DispatchTable.h"
#include "ObjectSafety.h"

namespace kz4::activex {

template <class Control, class Interface>
class DispatchControl : public Interface {
 public:
  dispatch::HRESULT QueryInterface(dispatch::Guid iid) const override {
    return QueryControlInterface(Control::kInterfaceId, iid);
  }
  dispatch::DISPID GetIDOfName(std::string_view name) const override { return Control::Table().IdOfName(name); }
  dispatch::HRESULT Invoke(dispatch::DISPID dispid, std::vector<dispatch::DispatchVariant>& arguments) override {
    return Control::Table().Invoke(static_cast<Control&>(*this), dispid, arguments);
  }
  const dispatch::InterfaceInfo& GetTypeInfo() const override { return Control::Table().Interface(); }
  void Release() override { delete static_cast<Control*>(this); }

  dispatch::HRESULT SetInterfaceSafetyOptions(dispatch::Guid iid, uint32_t mask, uint32_t enabled) {
    return m_objectSafety.SetOptions(Query(), iid, mask, enabled);
  }

 protected:
  ObjectSafety::Query Query() const {
    return [this](dispatch::Guid iid) { return QueryInterface(iid); };
  }

  ObjectSafety m_objectSafety;
};

}  // namespace kz4::activex
