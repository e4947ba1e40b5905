/*
 * Loads the signer's PEM private key and DER certificate from one folder and gives the certificate
 * out as a thumbprint or as Base64. The DER bytes are kept as read, so the Base64 is of the file's
 * exact content.
 */
#include "SignerFiles.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

#include "Base64.h"
#include "WholeFile.h"

namespace kz4bench {

SignerFiles::SignerFiles(const std::filesystem::path& pkiDir) {
  const std::filesystem::path keyFile = pkiDir / "signer.key";
  const kz4::openssl::BioPtr key(BIO_new_file(keyFile.c_str(), "r"));
  if (key != nullptr) {
    m_key.reset(PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr));
  }
  const std::filesystem::path certificateFile = pkiDir / "signer.der";
  if (kz4::files::ReadWholeFile(certificateFile.c_str(), m_der) == kz4::files::ReadStatus::kOk) {
    // d2i_X509 moves the pointer it is given past what it parsed, so it gets a copy.
    const unsigned char* p = m_der.data();
    m_certificate.reset(d2i_X509(nullptr, &p, static_cast<long>(m_der.size())));
  }
  // A missing file and one that does not parse both leave a null pointer and end here.
  if (m_key == nullptr || m_certificate == nullptr) {
    throw std::runtime_error("no signer.key or signer.der in " + pkiDir.string());
  }
}

std::string SignerFiles::Sha1Thumbprint() const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(m_certificate.get(), EVP_sha1(), digest, &length) != 1) {
    throw std::runtime_error("cannot digest the signer certificate");
  }
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits with a leading zero, so byte 0x0A gives "0A" and a SHA-1 digest gives 40
    // characters.
    std::snprintf(pair, sizeof(pair), "%02X", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string SignerFiles::CertificateBase64() const {
  return kz4::base64::Encode(m_der, kz4::base64::kFlagNoCrLf);
}

}  // namespace kz4bench
