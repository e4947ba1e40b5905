// The critical extensions of a certificate as the chooser names them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The kinds of critical extensions the certificate of the DER bytes has (bits 1 key usage,
// 2 extended key usage, 4 certificate policies, 8 basic constraints, 16 qualified statements,
// 32 any other extension); nothing when the query fails.
std::optional<uint32_t> CriticalExtensionKinds(const std::vector<uint8_t>& der);

// True when the kinds hold one outside the five the program knows.
inline bool HasUnknownCriticalExtension(uint32_t kinds) { return (kinds & ~31u) != 0; }

// The names of the known kinds present, in the order keyUsage, basicConstraints, extKeyUsage,
// qcStatement, certPolicies, joined by ", "; empty when none is present.
std::u16string CriticalExtensionNames(uint32_t kinds);
