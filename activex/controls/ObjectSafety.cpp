/*
 * Keeps a control's safety options and decides which interface identifiers it answers. Both option
 * methods ask the caller's query about the interface before they touch the option bits, then pick
 * the bit by the interface's group: IDispatch for callers, persistence for data.
 * QueryControlInterface is the fixed list that DispatchControl puts behind that query, so the list
 * also limits which interfaces can have options.
 */
#include "ObjectSafety.h"

#include "AsciiCase.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;

namespace {

// Compares without regard to the case of ASCII letters, so "{47ab}" and "{47AB}" are the same
// identifier.
bool Same(dsp::Guid a, dsp::Guid b) { return text::ToUpperAscii(a) == text::ToUpperAscii(b); }

// IPersist itself is not in this group: a control answers it, but GetOptions then gives zeros and
// E_FAIL.
bool IsPersistence(dsp::Guid iid) {
  return Same(iid, dsp::IID_IPersistStreamInit) || Same(iid, dsp::IID_IPersistStorage) ||
         Same(iid, dsp::IID_IPersistPropertyBag);
}

}  // namespace

dsp::HRESULT ObjectSafety::GetOptions(const Query& query, dsp::Guid iid, uint32_t* supported,
                                      uint32_t* enabled) const {
  const dsp::HRESULT found = query(iid);
  // On this path neither out word is written, so a caller must not read them after a failed query.
  if (found != dsp::S_OK) {
    return found;
  }
  if (Same(iid, dsp::IID_IDispatch)) {
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    *enabled = m_options & INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    // Only the caller bit is reported here. With m_options at 3, IDispatch yields supported 1 and
    // enabled 1, and a persistence interface yields 2 and 2.
    return dsp::S_OK;
  }
  if (IsPersistence(iid)) {
    *supported = INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = m_options & INTERFACESAFE_FOR_UNTRUSTED_DATA;
    return dsp::S_OK;
  }
  *supported = 0;
  *enabled = 0;
  return dsp::E_FAIL;
}

dsp::HRESULT ObjectSafety::SetOptions(const Query& query, dsp::Guid iid, uint32_t mask, uint32_t enabled) {
  // A zero in either word is refused before the query runs and leaves m_options unchanged, so this
  // method cannot be used to clear an option.
  if (mask == 0 || enabled == 0) {
    return dsp::E_FAIL;
  }
  const dsp::HRESULT found = query(iid);
  if (found != dsp::S_OK) {
    return found;
  }
  m_options |= mask | enabled;
  if (Same(iid, dsp::IID_IDispatch) && (m_options & INTERFACESAFE_FOR_UNTRUSTED_CALLER) != 0) {
    return dsp::S_OK;
  }
  if (IsPersistence(iid) && (m_options & INTERFACESAFE_FOR_UNTRUSTED_DATA) != 0) {
    return dsp::S_OK;
  }
  return dsp::E_FAIL;
}

// The result only says whether the identifier is answered; no pointer is handed out. The control's
// own interface is passed in because it is the one entry that differs between the controls.
dsp::HRESULT QueryControlInterface(dsp::Guid ownInterface, dsp::Guid iid) {
  const dsp::Guid map[] = {ownInterface,
                           dsp::IID_IUnknown,
                           dsp::IID_IDispatch,
                           dsp::IID_IPersistStreamInit,
                           dsp::IID_IPersist,
                           dsp::IID_IOleControl,
                           dsp::IID_IOleObject,
                           dsp::IID_IOleInPlaceActiveObject,
                           dsp::IID_IOleWindow,
                           dsp::IID_IViewObjectEx,
                           dsp::IID_IViewObject2,
                           dsp::IID_IViewObject,
                           dsp::IID_IOleInPlaceObjectWindowless,
                           dsp::IID_IOleInPlaceObject,
                           dsp::IID_IObjectSafety,
                           dsp::IID_IProvideClassInfo};
  for (const dsp::Guid answered : map) {
    if (Same(answered, iid)) {
      return dsp::S_OK;
    }
  }
  return dsp::E_NOINTERFACE;
}

}  // namespace kz4::activex
