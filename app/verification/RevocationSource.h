// One revocation value that judged a certificate in a verification run, as the report names it:
// a CRL or an OCSP answer the signature carries, an answer fetched from a responder, or the CRLs
// of the user's stores that the engine's check read.
#pragma once

#include <ctime>
#include <string>

struct RevocationSource {
  enum class Kind { CarriedCrl, CarriedOcsp, FetchedOcsp, StoreCrl };
  Kind kind = Kind::StoreCrl;
  // The CRL's issuer or the certificate's issuer (short names), or the responder's address.
  std::u16string name;
  // A CRL's thisUpdate and nextUpdate (0: none), an OCSP answer's producedAt.
  std::time_t issued = 0;
  std::time_t until = 0;
};
