// The fields of a certificate and of a revocation list as the program's screens and the
// korvandel-certs tool show them, read here so that neither reads a certificate itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CrlContext.h"

namespace kz4::certstore {

enum class ValidityEnd { NotBefore, NotAfter };

// The present time lies after the not-before time and before the not-after time, both ends
// excluded (X509_cmp_current_time).
bool WithinValidityNow(const CertContext& cert);
// The end of the validity period as LocalTimeText shows it; empty when it cannot be read.
std::string ValidityEndLocalText(const CertContext& cert, ValidityEnd end);
// The UTC date of the end, "%.4d-%.2d-%.2d"; empty when it cannot be read.
std::string ValidityEndUtcDate(const CertContext& cert, ValidityEnd end);
// The end in UTC as UtcTimeText writes it.
std::string ValidityEndUtcText(const CertContext& cert, ValidityEnd end);
// The certificate's SHA-1 thumbprint (X509_digest); empty when it cannot be made.
std::vector<uint8_t> Sha1Thumbprint(const CertContext& cert);
// "-----BEGIN CERTIFICATE-----" armour, 64 characters a line, LF line ends; empty for a null
// certificate or a failed encoding.
std::string CertificatePem(const X509* cert);

// The list's issuer in the X.500 string form (X500NameString).
std::string CrlIssuerX500Name(const CrlContext& crl);
// thisUpdate and nextUpdate as UtcTimeText writes them (nextUpdate empty when the list has none).
std::string CrlThisUpdateUtcText(const CrlContext& crl);
std::string CrlNextUpdateUtcText(const CrlContext& crl);

}  // namespace kz4::certstore
