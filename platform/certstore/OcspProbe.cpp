/*
 * Builds a self-signed version 3 certificate in memory that copies the issuer's serial number,
 * subject name and validity but carries a fresh P-256 key, and returns its DER bytes.
 */
#include "OcspProbe.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "OpenSslOutput.h"

namespace kz4::certstore {

std::vector<uint8_t> OcspProbeFor(const CertContext& issuer) {
  X509* source = issuer.Certificate();
  const kz4::openssl::X509Ptr probe(X509_new());
  const kz4::openssl::EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  std::vector<uint8_t> der;
  // A failed step skips the ones after it and leaves der empty. Signing comes last because the
  // signature covers the fields set before it; X509_sign returns the signature's length, hence the
  // test for more than 0.
  if (probe && key && X509_set_version(probe.get(), X509_VERSION_3) == 1 &&
      X509_set_serialNumber(probe.get(), X509_get_serialNumber(source)) == 1 &&
      X509_set_issuer_name(probe.get(), X509_get_subject_name(source)) == 1 &&
      X509_set_subject_name(probe.get(), X509_get_subject_name(source)) == 1 &&
      X509_set1_notBefore(probe.get(), X509_get0_notBefore(source)) == 1 &&
      X509_set1_notAfter(probe.get(), X509_get0_notAfter(source)) == 1 &&
      X509_set_pubkey(probe.get(), key.get()) == 1 &&
      X509_sign(probe.get(), key.get(), EVP_sha256()) > 0) {
    der = kz4::openssl::DerBytes(i2d_X509, probe.get()).value_or(std::vector<uint8_t>());
  }
  ERR_clear_error();
  return der;
}

}  // namespace kz4::certstore
