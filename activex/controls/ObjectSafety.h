// The safety options of a control: which interfaces it declares safe for untrusted callers
// (IDispatch, option 1) and for untrusted data (the persistence interfaces, option 2). Options
// are only ever added. The interface query is the control's own, so an interface it does not
// answer fails with the query's result.
#pragma once

#include <cstdint>
#include <functional>

#include "DispatchTypes.h"

namespace kz4::activex {

inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;

class ObjectSafety {
 public:
  using Query = std::function<dispatch::HRESULT(dispatch::Guid)>;

  // Both out words are written for every interface the query answers (0 and E_FAIL for one
  // that is neither IDispatch nor a persistence interface). The pointers must not be null.
  dispatch::HRESULT GetOptions(const Query& query, dispatch::Guid iid, uint32_t* supported, uint32_t* enabled) const;
  dispatch::HRESULT SetOptions(const Query& query, dispatch::Guid iid, uint32_t mask, uint32_t enabled);
  uint32_t Current() const { return m_options; }

 private:
  uint32_t m_options = 0;
};

// The interfaces both controls answer, their own dual interface first.
dispatch::HRESULT QueryControlInterface(dispatch::Guid ownInterface, dispatch::Guid iid);

}  // namespace kz4::activex
