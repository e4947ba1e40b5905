// The iteration counts a PFX file asks for: its MAC key and every password-based key it derives
// repeat a hash that many times. A file may name up to 2^31-1, which keeps the process busy for
// minutes before the password is even known to be wrong, so counts above a limit are refused
// before any key is derived.
#pragma once

#include <openssl/pkcs12.h>

#include <cstdint>

namespace kz4::certstore {

// The setting KZ4_PFX_MAX_ITERATIONS, else kDefaultPfxMaxIterations. Real files use 1 to a few
// hundred thousand (OpenSSL 2048, Windows 2000 to 10000, the strictest advice 600000).
inline constexpr uint64_t kDefaultPfxMaxIterations = 10'000'000;
uint64_t PfxMaxIterations();

// True when the MAC and every key derivation readable without the password stay within the
// limit. An encrypted part is only read after its own count has been checked, so the counts it
// hides are checked by PfxSafeBagsWithinLimit once it is open.
bool PfxIterationsWithinLimit(PKCS12* p12, uint64_t limit);

// True when every shrouded key among the bags (nested bags included) stays within the limit: the
// bags of an encrypted part, opened after PfxIterationsWithinLimit bounded the work of opening it.
bool PfxSafeBagsWithinLimit(const STACK_OF(PKCS12_SAFEBAG) * bags, uint64_t limit);

}  // namespace kz4::certstore
