// What the revocation values of a signature's validation data tell of its certificates at the
// signature's time, as the signing and extension pages judge what they embed or archive: which
// certificates a value covers, which an OCSP answer says were revoked and when, and which
// revocation lists ended before that time.
#pragma once

#include <cstddef>
#include <ctime>
#include <vector>

#include "ValidationDataItem.h"

struct CertificateRevocation {
  size_t certificate = 0;  // position in the ordered certificates
  std::time_t revokedAt = 0;
};

struct RevocationCoverage {
  // Certificates below a root that no value covers at the signature's time.
  std::vector<size_t> uncovered;
  // Certificates an answer says were revoked at or before the signature's time: the signature
  // is not valid.
  std::vector<CertificateRevocation> revokedBefore;
  // Certificates revoked after it: the answer covers them like a "good" one.
  std::vector<CertificateRevocation> revokedAfter;
  // CRLs (positions in the CRL list, each once) ordered to an uncovered certificate whose time
  // ended before the signature's time.
  std::vector<size_t> staleCrls;
};

// Over the ordered lists (as AnalizeSign orders them, each value at the certificate it covers).
// A value covers its certificate when its time speaks for the signature's time (RevocationTimes.h)
// and it tells the status: a CRL, or an OCSP answer that says "good" or "revoked". A self-signed
// root is trusted as it stands and needs no value. A value whose times cannot be read is judged
// by its place alone: the ordering places only values whose issuer it could read.
RevocationCoverage JudgeRevocation(const std::vector<ValidationDataItem>& certificates,
                                   const std::vector<ValidationDataItem>& crls,
                                   const std::vector<ValidationDataItem>& ocsps,
                                   std::time_t signatureTime);
