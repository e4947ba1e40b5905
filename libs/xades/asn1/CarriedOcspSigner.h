// Who signed an OCSP answer, the one judge of responders for answers a signature carries and for
// answers fetched online (OcspAnswerCheck.h takes only a signer this judge takes), at the time
// the answer was produced.
#pragma once

#include <vector>

#include "KZ4XAdESExport.h"

enum class CarriedOcspSigner {
  kOther,       // no signer found, or its signature does not hold for that issuer
  kIssuer,      // the issuer's own key signed it
  kDelegated,   // a responder the issuer gave OCSP signing, valid and not revoked then
  kNotAllowed,  // a responder certificate of the issuer that may not sign the answer then
};

// The answer's signer is looked for in the answer, then among `certificates` (the signature's
// carried certificates, the stores'; candidates only); the issuer is the one anchor. OpenSSL's
// answer check decides, at the answer's producedAt: the signature, a delegated responder's path
// to the issuer, its OCSP signing purpose and dates, and, unless it carries
// id-pkix-ocsp-nocheck, its revocation by one of the issuer's `crls` (DER) in force then;
// without such a list its status is not known and it may not sign.
KZ4XADES_API CarriedOcspSigner CarriedOcspSignerOf(
    const std::vector<unsigned char>& answer, const std::vector<unsigned char>& issuerDer,
    const std::vector<std::vector<unsigned char>>& certificates,
    const std::vector<std::vector<unsigned char>>& crls);
