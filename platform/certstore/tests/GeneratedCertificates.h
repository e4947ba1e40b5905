// Many small distinct certificates made in the process: one P-256 key signs a self-signed
// certificate per serial number. Quicker than running the openssl command once per certificate
// when a test needs a store of some size.
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OpenSslOutput.h"
#include "OpenSslOwned.h"

namespace kz4test {

// DER certificates with subjects "CN=<prefix> <n>" and serial numbers n, for n = 1..count; empty
// when one cannot be made.
inline std::vector<std::vector<uint8_t>> GenerateCertificates(int count,
                                                              const std::string& prefix) {
  kz4::openssl::EvpPkeyPtr key(EVP_EC_gen("P-256"));
  std::vector<std::vector<uint8_t>> out;
  for (int n = 1; key && n <= count; ++n) {
    kz4::openssl::X509Ptr cert(X509_new());
    X509_NAME* name = X509_get_subject_name(cert.get());
    const std::string cn = prefix + " " + std::to_string(n);
    const bool made = X509_set_version(cert.get(), 2) == 1 &&
                      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), n) == 1 &&
                      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                                 reinterpret_cast<const unsigned char*>(cn.c_str()),
                                                 -1, -1, 0) == 1 &&
                      X509_set_issuer_name(cert.get(), name) == 1 &&
                      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
                      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr &&
                      X509_set_pubkey(cert.get(), key.get()) == 1 &&
                      X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    auto der = made ? kz4::openssl::DerBytes(i2d_X509, cert.get()) : std::nullopt;
    if (!der) {
      return {};
    }
    out.push_back(std::move(*der));
  }
  return out;
}

}  // namespace kz4test
