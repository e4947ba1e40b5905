// The certificate an OCSP request about an issuer certificate is made from, for a test of a
// responder that names no certificate of the user's.
#pragma once

#include <cstdint>
#include <vector>

#include "CertContext.h"

namespace kz4::certstore {

// What a request about the issuer takes from the certificate it asks about: the issuer's serial
// number under the issuer's own name, so that the request names the issuer by its name and key
// (as `openssl ocsp -issuer ISSUER -serial N` does) and a responder for that issuer can answer
// it. Made from the issuer itself, the request would name the issuer's issuer with the issuer's
// key, which no responder's signature can be matched to. The throw-away key only signs this
// object, which never leaves the process. Empty when it cannot be made.
std::vector<uint8_t> OcspProbeFor(const CertContext& issuer);

}  // namespace kz4::certstore
