// The signer the benchmarks use: the RSA-2048 key and certificate of a test PKI folder
// (signer.key, signer.crt), as every signer under test gets them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "OpenSslOwned.h"

namespace kz4bench {

class SignerFiles {
 public:
  // Throws std::runtime_error when the key or the certificate cannot be read.
  explicit SignerFiles(const std::filesystem::path& pkiDir);

  EVP_PKEY* Key() const { return m_key.get(); }
  X509* Certificate() const { return m_certificate.get(); }
  const std::vector<unsigned char>& CertificateDer() const { return m_der; }
  // Upper-case hex SHA-1 of the certificate, as a thumbprint choice takes it.
  std::string Sha1Thumbprint() const;
  // Base64 of the certificate's DER, one line.
  std::string CertificateBase64() const;

 private:
  kz4::openssl::EvpPkeyPtr m_key;
  kz4::openssl::X509Ptr m_certificate;
  std::vector<unsigned char> m_der;
};

}  // namespace kz4bench
