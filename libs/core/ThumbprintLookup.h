// Finding a certificate of the current user's personal store ("MY") by the hexadecimal text of
// its thumbprint, without any window. Used by KZ4Capicom; not exported.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "CertContext.h"

namespace kz4::core {

// The bytes of a thumbprint text. Letter case does not matter; "0"-"9" and "A"-"F" are digits,
// every other character (blanks, colons) is skipped; consecutive digits pair into bytes, high
// half first; a single digit left at the end is dropped.
std::vector<uint8_t> ThumbprintBytes(std::u16string_view text);

// Results of LookUpByThumbprint, the same numbers the chooser gives for these outcomes.
inline constexpr int kLookupFound = 0;
inline constexpr int kLookupNoDigits = -1;     // no pair of hexadecimal digits, no out pointer
inline constexpr int kLookupStoreClosed = -2;  // "MY" cannot be opened
inline constexpr int kLookupNotFound = -4;     // no qualifying certificate matches

// Walks "MY" in store order. A certificate qualifies when `anyCertificate` is non-zero or when
// it has a key-container property (a private key known to the stores). A thumbprint of 20
// bytes is compared with the SHA-1 hash of the certificate, one of 16 bytes with its MD5 hash;
// other lengths match nothing. On kLookupFound `out` holds a new context made from the
// certificate's DER, independent of the store; otherwise `out` is left as it was.
int LookUpByThumbprint(std::u16string_view thumbprint, int anyCertificate,
                       kz4::certstore::CertContextPtr* out);

}  // namespace kz4::core
