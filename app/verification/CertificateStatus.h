// The answer the verification screens show for a certificate the engine judged, read from the
// code the engine left in its error record.
#pragma once

#include <cstdint>

// 0 valid, 1 valid and qualified, -2 no valid CRL of the issuer, -3 issuer certificate not
// found, -1 not valid for any other reason (revoked, on hold, expired, a failed check).
int CertificateStatusAnswer(uint32_t engineCode);
