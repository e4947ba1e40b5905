// One certificate revocation list: its DER bytes and the parsed form.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "CertContext.h"
#include "OpenSslOwned.h"

namespace kz4::certstore {

class CrlContext {
 public:
  // Null when the bytes are not one DER revocation list.
  static std::shared_ptr<const CrlContext> FromDer(std::span<const uint8_t> der);

  const std::vector<uint8_t>& Der() const { return m_der; }
  X509_CRL* Crl() const { return m_crl.get(); }
  // The list names the issuer as its issuer (whole names) and its key verifies the signature.
  bool SignedBy(const CertContext& issuer) const;

 private:
  CrlContext(std::vector<uint8_t> der, kz4::openssl::X509CrlPtr crl);
  std::vector<uint8_t> m_der;
  kz4::openssl::X509CrlPtr m_crl;
};

using CrlContextPtr = std::shared_ptr<const CrlContext>;

}  // namespace kz4::certstore
