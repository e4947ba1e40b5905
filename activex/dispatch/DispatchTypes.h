// Result codes, member numbers and interface identifiers of the automation calls our controls
// answer, with the values automation clients know.
#pragma once

#include <cstdint>
#include <string_view>

namespace kz4::dispatch {

using HRESULT = int32_t;
using DISPID = int32_t;

// Results of zero or above are successes and negative ones failures, so a comparison with S_OK
// alone takes S_FALSE for a failure.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The failure codes have the top bit set and do not fit a signed 32-bit number as written; the
// cast keeps the bits and makes the value negative, so 0x80004002 becomes -2147467262.
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
// The table's answer to a number without an entry; an unknown name gives DISPID_UNKNOWN from
// IdOfName instead.
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
// Checked before any argument is converted, so a wrong count gives this code whatever the
// arguments hold.
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
// Wins over DISP_E_TYPEMISMATCH when both apply: one overflowing argument is enough, even if
// another has the wrong kind.
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);

// No table entry may carry this number, or a failed name lookup would lead to a real member.
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Interface and class identifiers are kept as their registry text, braces and upper-case hex.
using Guid = std::string_view;

// The interfaces an automation control's map may answer.
inline constexpr Guid IID_IUnknown = "{00000000-0000-0000-C000-000000000046}";
// Guids compare character by character, so the same identifier in lower-case hex or without braces
// does not match.
inline constexpr Guid IID_IDispatch = "{00020400-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IPersist = "{0000010C-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IPersistStreamInit = "{7FD52380-4E07-101B-AE2D-08002B2EC713}";
inline constexpr Guid IID_IPersistStorage = "{0000010A-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IPersistPropertyBag = "{37D84F60-42CB-11CE-8135-00AA004BB851}";
inline constexpr Guid IID_IOleControl = "{B196B288-BAB4-101A-B69C-00AA00341D07}";
inline constexpr Guid IID_IOleObject = "{00000112-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IOleInPlaceActiveObject = "{00000117-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IOleWindow = "{00000114-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IViewObjectEx = "{3AF24292-0C96-11CE-A0CF-00AA00600AB8}";
inline constexpr Guid IID_IViewObject2 = "{00000127-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IViewObject = "{0000010D-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IOleInPlaceObjectWindowless = "{1C2056CC-5EF4-101B-8BC8-00AA003E3B29}";
inline constexpr Guid IID_IOleInPlaceObject = "{00000113-0000-0000-C000-000000000046}";
inline constexpr Guid IID_IObjectSafety = "{CB5BDC81-93C1-11CF-8F20-00805F2CD064}";
inline constexpr Guid IID_IProvideClassInfo = "{B196B283-BAB4-101A-B69C-00AA00341D07}";

}  // namespace kz4::dispatch
