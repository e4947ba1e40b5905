// Result codes and verb-request types of the file manager's menu-handler calls, with the values
// the handler's callers know.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// A platform error number carried as a failure code.
constexpr HRESULT HResultFromError(long error) {
  return error <= 0 ? static_cast<HRESULT>(error) : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

// What GetCommandString is asked for.
inline constexpr unsigned GCS_VERBA = 0;
inline constexpr unsigned GCS_HELPTEXTA = 1;
inline constexpr unsigned GCS_VALIDATEA = 2;
inline constexpr unsigned GCS_VERBW = 4;
inline constexpr unsigned GCS_HELPTEXTW = 5;
inline constexpr unsigned GCS_VALIDATEW = 6;
