// A certificate store: certificates and revocation lists in a stable insertion order. This is
// the in-memory form; stores kept on disk build on it.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "CertContext.h"
#include "CrlContext.h"

namespace kz4::certstore {

class CertStore {
 public:
  CertStore() = default;
  CertStore(const CertStore&) = delete;
  CertStore& operator=(const CertStore&) = delete;

  // Adds the certificate unless one with the same DER bytes is there; true when added.
  bool AddCertificate(CertContextPtr cert);
  bool AddCrl(CrlContextPtr crl);

  // In the order they were added.
  const std::vector<CertContextPtr>& Certificates() const { return m_certificates; }
  const std::vector<CrlContextPtr>& Crls() const { return m_crls; }

 private:
  std::vector<CertContextPtr> m_certificates;
  std::vector<CrlContextPtr> m_crls;
  // The DER bytes of what the vectors hold, so that a duplicate is found without a scan. The
  // views stay valid: the contexts are immutable and kept alive by the vectors.
  std::unordered_set<std::string_view> m_certificateDers;
  std::unordered_set<std::string_view> m_crlDers;
};

}  // namespace kz4::certstore
