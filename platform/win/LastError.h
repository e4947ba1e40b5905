// The calling thread's last-error value, as the platform keeps it: one 32-bit number per thread,
// set by the stand-ins when a call fails and read by their callers.
#pragma once

#include <cstdint>

namespace kz4::win {

uint32_t GetLastError();
void SetLastError(uint32_t code);

// Numbers the stand-ins record, with the values the platform gives them.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorInternetTimeout = 12002;
inline constexpr uint32_t kErrorInternetInternalError = 12004;
inline constexpr uint32_t kErrorInternetInvalidUrl = 12005;
inline constexpr uint32_t kErrorInternetUnrecognizedScheme = 12006;
inline constexpr uint32_t kErrorInternetNameNotResolved = 12007;
inline constexpr uint32_t kErrorInternetOperationCancelled = 12017;
inline constexpr uint32_t kErrorInternetCannotConnect = 12029;
inline constexpr uint32_t kErrorInternetConnectionAborted = 12030;
inline constexpr uint32_t kErrorInternetConnectionReset = 12031;
inline constexpr uint32_t kErrorInternetInvalidCa = 12045;
inline constexpr uint32_t kErrorHttpHeaderNotFound = 12150;
inline constexpr uint32_t kErrorHttpInvalidServerResponse = 12152;
inline constexpr uint32_t kErrorHttpRedirectFailed = 12156;
inline constexpr uint32_t kErrorInternetSecurityChannelError = 12157;

}  // namespace kz4::win
