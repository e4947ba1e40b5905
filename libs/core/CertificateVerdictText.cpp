/*
 * Turns the outcome of a certificate check into a fixed English text through two separate tables:
 * the flag picks the table, then the code picks the entry.
 */
#include "CertificateVerdictText.h"

#include "KZ4ErrorCodes.h"

namespace kz4::core {

const char* CertificateVerdictText(bool valid, uint32_t code) {
  if (valid) {
    switch (code) {
      case KZ4ER_CERTIFICATE_QUALIFIED:
        return "Valid qualified certificate";
      case KZ4ER_OK:
        return "Valid non-qualified certificate";
      // A passed check has texts for two codes; valid together with
      // KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, say, ends here and not at the revoked text.
      default:
        return "Possible internal error...";
    }
  }
  switch (code) {
    case KZ4ER_INTERNAL_ERROR:
      return "Certificate verification - internal error";
    case KZ4ER_CERTIFICATE_NOT_FOUND:
      return "Certificate not found";
    case KZ4ER_CERTIFICATE_NOT_VALID:
      return "Certificate not valid";
    case KZ4ER_CERTIFICATE_NOT_VALID_YET:
      return "Certificate not valid yet";
    case KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED:
      return "Certificate expired";
    case KZ4ER_CERTIFICATE_NOT_VALID_REVOKED:
      return "Certificate revoked";
    case KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD:
      return "Certificate on hold";
    case KZ4ER_NO_ISSUER_CERTIFICATE:
      return "Issuer not found";
    case KZ4ER_NO_VALID_CRL:
      return "Valid crl not found";
    // Catches codes without an entry, so the caller gets a text, not null.
    default:
      return "Unknown certificate status-error";
  }
}

}  // namespace kz4::core
