// The root a certificate's chain ends in when the user has it only in the CA store: such a
// root is no trust anchor, and the user is told which root to trust and how.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The DER of the self-signed certificate that the chain of `certificate` (DER) reaches through
// the "CA" store, when "ROOT" does not hold it; empty when the chain reaches a certificate of
// "ROOT", breaks off before a root, or the certificate cannot be read.
namespace kz4::certstore {

// `carried` (DER), the certificates a signature carries, are walked beside the "CA" store: a
// self-signed one among them is named as such a root too.
std::vector<uint8_t> UntrustedRootOf(const std::vector<uint8_t>& certificate,
                                     const std::vector<std::vector<uint8_t>>& carried = {});

// True when the chain of `certificate` (DER) reaches a certificate of "ROOT" through "CA", every
// certificate on the way (the one given and the root included) within its dates now and every
// issuer a CA (basicConstraints cA; keyCertSign where it has a keyUsage); false when it ends at
// a root "ROOT" does not hold, breaks off, passes a certificate out of its dates or an issuer
// that is no CA, or the certificate cannot be read. UntrustedRootOf judges none of these: it
// names the root a chain reaches. `carried` (DER), the certificates a signature carries, may
// complete the chain as intermediates, never as roots.
bool ReachesTrustedRoot(std::span<const uint8_t> certificate,
                        const std::vector<std::vector<uint8_t>>& carried = {});

}  // namespace kz4::certstore
