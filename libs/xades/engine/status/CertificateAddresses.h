// The server addresses a certificate names for its status: the CRL distribution points and the
// OCSP responder of its authority information access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KZ4XAdESExport.h"

// The first "http://" or "https://" address (scheme in any case) among the full names of the
// certificate's CRL distribution points; empty when there is none or the DER is no certificate.
KZ4XADES_API std::string CrlAddressOfCertificate(const std::vector<uint8_t>& certificateDer);
// The first "http://" or "https://" OCSP responder address of its authority information access.
KZ4XADES_API std::string OcspAddressOfCertificate(const std::vector<uint8_t>& certificateDer);
// True for an "http://" or "https://" address (scheme in any case) with something after it:
// the only addresses taken from certificates.
KZ4XADES_API bool IsWebAddress(const std::string& address);
