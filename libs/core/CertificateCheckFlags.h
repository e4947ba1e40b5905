// The flag word of a certificate check (KZ4Certificate::IsValid, the engine's VerifyCertificate,
// the older library's IsValid), defined once for every layer that passes it on.
#pragma once

#include <cstdint>

namespace kz4::core {

// Every level of the path, each with a CRL or an answer that speaks for the time.
inline constexpr int32_t kCheckEveryLevel = 0x0;
// The certificate's own level only (its issuer must still reach an anchor).
inline constexpr int32_t kCheckIssuerLevelOnly = 0x1;
// The engine's VerifyCertificate: judge against the list of trusted lists (0x2) or the national
// list (0x4); either one checks the issuer level only.
inline constexpr int32_t kCheckListOfLists = 0x2;
inline constexpr int32_t kCheckNationalList = 0x4;
// No level needs a CRL.
inline constexpr int32_t kCheckNoCrlRequired = 0x10;
// Validity periods are not judged.
inline constexpr int32_t kCheckNoValidityPeriods = 0x100;
// Accepted and without effect.
inline constexpr int32_t kCheckNoEffect = 0x1000;

}  // namespace kz4::core
