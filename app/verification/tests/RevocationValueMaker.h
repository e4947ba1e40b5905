// CRLs and OCSP answers with the times a test chooses, signed with OpenSSL by a CA of the test
// PKI (its certificate and key files), for the judgements of a revocation value's time.
#pragma once

#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"

namespace revocationtest {

using Bytes = std::vector<uint8_t>;

inline kz4::openssl::X509Ptr ReadCertificate(const std::filesystem::path& pem) {
  kz4::openssl::BioPtr bio(BIO_new_file(pem.c_str(), "r"));
  return kz4::openssl::X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

inline kz4::openssl::EvpPkeyPtr ReadKey(const std::filesystem::path& pem) {
  kz4::openssl::BioPtr bio(BIO_new_file(pem.c_str(), "r"));
  return kz4::openssl::EvpPkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

inline kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free> Time(std::time_t at) {
  return kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free>(ASN1_TIME_set(nullptr, at));
}

// A CRL of the CA (thisUpdate, nextUpdate when given) listing no certificate; empty on failure.
inline Bytes MakeCrl(const X509* ca, EVP_PKEY* key, std::time_t thisUpdate, std::optional<std::time_t> nextUpdate) {
  kz4::openssl::X509CrlPtr crl(X509_CRL_new());
  const auto from = Time(thisUpdate);
  const auto to = Time(nextUpdate.value_or(0));
  if (!crl || X509_CRL_set_version(crl.get(), 1) != 1 ||
      X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca)) != 1 ||
      X509_CRL_set1_lastUpdate(crl.get(), from.get()) != 1 ||
      (nextUpdate && X509_CRL_set1_nextUpdate(crl.get(), to.get()) != 1) ||
      X509_CRL_sign(crl.get(), key, EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &der);
  Bytes bytes = length > 0 ? Bytes(der, der + length) : Bytes();
  OPENSSL_free(der);
  return bytes;
}

struct OcspStatus {
  int status = V_OCSP_CERTSTATUS_GOOD;
  std::time_t thisUpdate = 0;
  std::optional<std::time_t> nextUpdate;
  std::time_t revokedAt = 0;  // for V_OCSP_CERTSTATUS_REVOKED
};

// One entry of an answer: the certificate it names (under the answer's issuer) and what it says.
struct OcspEntryMade {
  X509* certificate = nullptr;
  OcspStatus said;
};

// A successful OCSP answer with the entries in their order, about certificates of the CA
// (issuer), signed by the responder with its key (the responder's certificate goes with it
// unless signFlags hold OCSP_NOCERTS); empty on failure.
inline Bytes MakeOcspAnswerOfEntries(const std::vector<OcspEntryMade>& entries, X509* issuer, X509* responder,
                                     EVP_PKEY* key, unsigned long signFlags = 0) {
  kz4::openssl::OcspBasicResponsePtr basic(OCSP_BASICRESP_new());
  bool added = basic != nullptr;
  for (const OcspEntryMade& entry : entries) {
    const OcspStatus& said = entry.said;
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, entry.certificate, issuer);
    const auto from = Time(said.thisUpdate);
    const auto to = Time(said.nextUpdate.value_or(0));
    const auto revoked = Time(said.revokedAt);
    added = added && id != nullptr &&
            OCSP_basic_add1_status(basic.get(), id, said.status,
                                   said.status == V_OCSP_CERTSTATUS_REVOKED ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : -1,
                                   said.status == V_OCSP_CERTSTATUS_REVOKED ? revoked.get() : nullptr, from.get(),
                                   said.nextUpdate ? to.get() : nullptr) != nullptr;
    OCSP_CERTID_free(id);
  }
  if (!added || OCSP_basic_sign(basic.get(), responder, key, EVP_sha256(), nullptr, signFlags) != 1) {
    return {};
  }
  const kz4::openssl::OcspResponsePtr response(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
  unsigned char* der = nullptr;
  const int length = response ? i2d_OCSP_RESPONSE(response.get(), &der) : 0;
  Bytes bytes = length > 0 ? Bytes(der, der + length) : Bytes();
  OPENSSL_free(der);
  return bytes;
}

// A successful OCSP answer about the certificate of the CA (issuer), signed by the responder
// with its key (the responder's certificate goes with it unless signFlags hold OCSP_NOCERTS);
// empty on failure.
inline Bytes MakeOcspAnswer(X509* certificate, X509* issuer, X509* responder, EVP_PKEY* key,
                            const OcspStatus& said, unsigned long signFlags = 0) {
  return MakeOcspAnswerOfEntries({{certificate, said}}, issuer, responder, key, signFlags);
}

// A successful OCSP answer of the CA itself about the certificate; empty on failure.
inline Bytes MakeOcspAnswer(X509* certificate, X509* ca, EVP_PKEY* key, const OcspStatus& said) {
  return MakeOcspAnswer(certificate, ca, ca, key, said);
}

}  // namespace revocationtest
