// The checks an OCSP answer must pass before its certificate status is believed.
#pragma once

#include <cstdint>
#include <vector>

// Default of the setting KZ4_OCSP_MAX_AGE: seven days, in seconds.
inline constexpr uint64_t kDefaultOcspMaxAgeSeconds = 7 * 24 * 60 * 60;
// Largest value of the setting taken; a larger one leaves the default in force.
inline constexpr uint64_t kMostOcspMaxAgeSeconds = 366 * 24 * 60 * 60;

// The setting KZ4_OCSP_MAX_AGE (read at each call), else the default: how old the thisUpdate of
// an answer without nextUpdate may be.
uint64_t OcspMaxAgeSeconds();

// True when the answer is a successful OCSPResponse whose signature verifies with the issuer or
// with a responder certificate the issuer issued for OCSP signing, whose first SingleResponse
// names the request's CertID, whose nonce (when it carries one) equals the request's, and which
// lies inside its validity window (five minutes of clock skew allowed). An answer without
// nextUpdate promises nothing about later times: its thisUpdate may then be at most
// OcspMaxAgeSeconds old, so that an old answer replayed without nonce is not believed.
bool OcspAnswerHolds(const std::vector<unsigned char>& request,
                     const std::vector<unsigned char>& answer,
                     const std::vector<unsigned char>& issuerDer);
