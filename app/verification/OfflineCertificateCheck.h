// The judgement of a certificate from a signature's own validation data (certificates, CRLs and
// OCSP answers carried in its X-L properties), without any store or server.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <vector>

#include "OpenSslOwned.h"
#include "ValidationDataItem.h"

// The first certificate of the list that can have issued the certificate at the moment: its
// subject name encoding equals the certificate's issuer name encoding byte for byte, it is
// within its validity period, and its key verifies the certificate's signature. Null when none.
kz4::openssl::X509Ptr FirstCandidateIssuer(const X509* certificate,
                                           const std::vector<ValidationDataItem>& certificates,
                                           std::time_t moment);

// What the first CRL of the list that counts says of the certificate: a CRL counts when its
// issuer name encoding equals the issuer's subject name encoding, it is current at the moment,
// the issuer's key verifies it and X.509 reads it as speaking for the certificate (its issuing
// distribution point's scope; a delta list of the issuer among them completes it, a delta list
// alone is none; kz4::certstore::JudgeCrl). 1 not listed, 2 on hold, 3 revoked, 0 no CRL counts.
// outCrl, when given, gets the position of that CRL.
int CrlVerdict(const X509* certificate, const X509* issuer,
               const std::vector<ValidationDataItem>& crls, std::time_t moment,
               size_t* outCrl = nullptr);

// What the OCSP answers at the positions (every answer of the list for the certificate and its
// issuer) tell at the moment, each judged as the signing pages judge coverage (OcspWordAt): 3 one
// says it was revoked at or before the moment, whatever the others say; else 1 one says "good" or
// revoked only after the moment; 0 none speaks for the moment. With the deciding answer's position
// in the list and, when revoked, its time.
struct OcspVerdict {
  int verdict = 0;
  size_t answer = 0;
  std::optional<std::time_t> revokedAt;
};
OcspVerdict CarriedOcspVerdict(const std::vector<size_t>& answers,
                               const std::vector<ValidationDataItem>& ocsps, std::time_t moment);

// The CRLs the ordering placed at the certificate whose time ended before the moment: positions
// in the list.
std::vector<size_t> EndedCrls(size_t position, const std::vector<ValidationDataItem>& crls,
                              std::time_t moment);

// True when the issuer is a CA whose certification path, through the "CA" store and the list's
// certificates, reaches a certificate of the "Root" store or of the carried CA certificates at
// the moment (KZ4Certificate::PathReachesAnchor).
bool ChainsToAnchor(const X509* issuer, const std::vector<ValidationDataItem>& certificates,
                    std::time_t moment);

// True when the moment lies within the certificate's validity period.
bool WithinValidity(const X509* certificate, std::time_t moment);

kz4::openssl::X509Ptr ParseCertificate(const std::vector<uint8_t>& der);
