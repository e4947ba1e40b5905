// One certificate as the stores hand it out: its DER bytes and the parsed form. Contexts are
// shared (std::shared_ptr) so that a caller may keep one after the store that gave it is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "OpenSslOwned.h"

namespace kz4::certstore {

class CertContext {
 public:
  // Null when the bytes are not one DER certificate (trailing bytes are refused too).
  static std::shared_ptr<const CertContext> FromDer(std::span<const uint8_t> der);
  // The context of a parsed certificate (its DER read back as FromDer reads it); null for a null
  // certificate or one that does not encode.
  static std::shared_ptr<const CertContext> FromX509(const X509* cert);

  const std::vector<uint8_t>& Der() const { return m_der; }
  X509* Certificate() const { return m_cert.get(); }

 private:
  CertContext(std::vector<uint8_t> der, kz4::openssl::X509Ptr cert);
  std::vector<uint8_t> m_der;
  kz4::openssl::X509Ptr m_cert;
};

using CertContextPtr = std::shared_ptr<const CertContext>;

}  // namespace kz4::certstore
