/*
 * Builds shared contexts that pair a certificate's DER bytes with its parsed form; a parsed
 * certificate is encoded first and then takes the same path as raw bytes.
 */
#include "CertContext.h"

#include "CertificateDecoder.h"
#include "OpenSslOutput.h"

namespace kz4::certstore {

CertContext::CertContext(std::vector<uint8_t> der, kz4::openssl::X509Ptr cert)
    : m_der(std::move(der)), m_cert(std::move(cert)) {}

std::shared_ptr<const CertContext> CertContext::FromDer(std::span<const uint8_t> der) {
  CertificateDecoder::Decoded decoded = CertificateDecoder::Decode(der);
  // The decoder reports how many bytes the certificate took, so a smaller number than der.size()
  // means something follows it.
  if (!decoded.certificate || decoded.length != der.size()) {
    return nullptr;
  }
  return std::shared_ptr<const CertContext>(
      new CertContext(std::vector<uint8_t>(der.begin(), der.end()),
                      std::move(decoded.certificate)));
}

std::shared_ptr<const CertContext> CertContext::FromX509(const X509* cert) {
  const auto der = kz4::openssl::DerBytes(i2d_X509, cert);
  return der ? FromDer(*der) : nullptr;
}

}  // namespace kz4::certstore
