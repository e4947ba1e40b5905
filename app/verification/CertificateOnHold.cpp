/*
 * Searches a CRL's entries for a certificate's serial number and weighs their reason codes. The
 * scan goes on after a hold is found, because a later entry for the same serial may still carry
 * another reason and overturn it.
 */
#include "CertificateOnHold.h"

#include <openssl/objects.h>

#include <array>
#include <cstring>

namespace {

// ENUMERATED 6: certificateHold.
constexpr std::array<unsigned char, 3> kHoldReason = {0x0A, 0x01, 0x06};

}  // namespace

bool IsCertificateOnHold(const X509* certificate, const X509_CRL* crl) {
  if (certificate == nullptr || crl == nullptr) {
    return false;
  }
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(crl));
  bool onHold = false;
  // For a CRL without entries the stack is null and its count is -1, so the loop is skipped; the
  // same holds for an entry without extensions.
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(entries, i);
    if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial) != 0) {
      continue;
    }
    const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(entry);
    for (int k = 0; k < sk_X509_EXTENSION_num(extensions); ++k) {
      X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, k);
      if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_crl_reason) {
        continue;
      }
      const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
      // The whole DER value is compared, tag and length included.
      if (ASN1_STRING_length(value) != static_cast<int>(kHoldReason.size()) ||
          std::memcmp(ASN1_STRING_get0_data(value), kHoldReason.data(), kHoldReason.size()) != 0) {
        // Any other reason revokes, whatever the other entries say.
        return false;
      }
      onHold = true;
    }
  }
  return onHold;
}
