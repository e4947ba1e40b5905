#include "CrlContext.h"

namespace kz4::certstore {

CrlContext::CrlContext(std::vector<uint8_t> der, kz4::openssl::X509CrlPtr crl)
    : m_der(std::move(der)), m_crl(std::move(crl)) {}

std::shared_ptr<const CrlContext> CrlContext::FromDer(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  kz4::openssl::X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  if (!crl || p != der.data() + der.size()) {
    return nullptr;
  }
  return std::shared_ptr<const CrlContext>(
      new CrlContext(std::vector<uint8_t>(der.begin(), der.end()), std::move(crl)));
}

}  // namespace kz4::certstore
