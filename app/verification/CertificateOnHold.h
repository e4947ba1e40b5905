// Whether a CRL suspends a certificate rather than revoking it.
#pragma once

#include <openssl/x509.h>

// True when the CRL lists the certificate's serial number and every reason code of those
// entries is certificateHold (at least one must be present); false when no entry matches, a
// matching entry carries no reason code, or any reason code is another one.
bool IsCertificateOnHold(const X509* certificate, const X509_CRL* crl);
