// When a revocation, read from a CRL entry or an OCSP answer, stands against the time a
// certificate is judged at. A revocation names when it took effect: a certificate judged at an
// earlier time was not revoked then. For the authority of a time-stamp token, RFC 3161 section 4
// keeps tokens made before the revocation valid at any later time, unless the key was
// compromised.
#pragma once

#include <ctime>
#include <optional>

#include "KZ4CoreExport.h"

namespace kz4::core {

// The CRLReason codes a revocation may carry (RFC 5280, 5.3.1); kNoReasonCode when it has none.
inline constexpr int kNoReasonCode = -1;
inline constexpr int kReasonKeyCompromise = 1;
inline constexpr int kReasonCaCompromise = 2;
inline constexpr int kReasonAaCompromise = 10;

struct Revocation {
  std::optional<std::time_t> at;  // nothing when its time does not read
  int reason = kNoReasonCode;
};

// Whether the revocation makes the certificate not valid at the time judged: one that took
// effect at or before that time does, and one whose time does not read. With tokenTime (the
// genTime of a token the certificate's key signed) a revocation after that time leaves the
// token valid whenever it is judged, unless it tells of a compromised key.
KZ4CORE_API bool RevocationStands(const Revocation& revocation, std::time_t time,
                                  std::optional<std::time_t> tokenTime = std::nullopt);

}  // namespace kz4::core
