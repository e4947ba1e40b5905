#include "CertStore.h"

#include <algorithm>

namespace kz4::certstore {

bool CertStore::AddCertificate(CertContextPtr cert) {
  if (!cert || std::any_of(m_certificates.begin(), m_certificates.end(),
                           [&](const CertContextPtr& c) { return c->Der() == cert->Der(); })) {
    return false;
  }
  m_certificates.push_back(std::move(cert));
  return true;
}

bool CertStore::AddCrl(CrlContextPtr crl) {
  if (!crl || std::any_of(m_crls.begin(), m_crls.end(),
                          [&](const CrlContextPtr& c) { return c->Der() == crl->Der(); })) {
    return false;
  }
  m_crls.push_back(std::move(crl));
  return true;
}

}  // namespace kz4::certstore
