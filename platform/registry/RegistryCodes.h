// Result numbers and value types of the registry, as the callers written for it expect them.
#pragma once

#include <cstdint>

namespace kz4::registry {

// Results: the platform's error numbers, 0 for success.
inline constexpr long kSuccess = 0;
inline constexpr long kFileNotFound = 2;       // no such key or value
inline constexpr long kInvalidHandle = 6;      // a key that is not open
inline constexpr long kAccessDenied = 5;       // the caller may not write, or the key has subkeys
inline constexpr long kInvalidParameter = 87;  // an empty or malformed key name
inline constexpr long kMoreData = 234;         // a buffer is too small; the sizes needed are given
inline constexpr long kNoMoreItems = 259;      // an enumeration index past the last entry
inline constexpr long kBadDatabase = 1009;     // a values file that cannot be read back
inline constexpr long kKeyDeleted = 1018;      // the key of an open handle was deleted

// Value types.
inline constexpr uint32_t kTypeNone = 0;
inline constexpr uint32_t kTypeString = 1;  // UTF-8 text with its terminating zero
inline constexpr uint32_t kTypeExpandString = 2;
inline constexpr uint32_t kTypeBinary = 3;
inline constexpr uint32_t kTypeDword = 4;
inline constexpr uint32_t kTypeMultiString = 7;

}  // namespace kz4::registry
