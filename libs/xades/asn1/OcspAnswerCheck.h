// The checks an OCSP answer must pass before its certificate status is believed.
#pragma once

#include <vector>

// True when the answer is a successful OCSPResponse whose signature verifies with the issuer or
// with a responder certificate the issuer issued for OCSP signing, whose first SingleResponse
// names the request's CertID, whose nonce (when echoed) equals the request's, and which lies
// inside its validity window (five minutes of clock skew allowed).
bool OcspAnswerHolds(const std::vector<unsigned char>& request,
                     const std::vector<unsigned char>& answer,
                     const std::vector<unsigned char>& issuerDer);
