/*
 * Keeps certificates and revocation lists in insertion order and turns away null contexts and
 * repeated DER bytes.
 */
#include "CertStore.h"

namespace kz4::certstore {

namespace {

std::string_view View(const std::vector<uint8_t>& der) {
  return {reinterpret_cast<const char*>(der.data()), der.size()};
}

}  // namespace

bool CertStore::AddCertificate(CertContextPtr cert) {
  if (!cert || !m_certificateDers.insert(View(cert->Der())).second) {
    return false;
  }
  // Moving the pointer leaves the context where it is, so the view already in the set still points
  // at its bytes.
  m_certificates.push_back(std::move(cert));
  return true;
}

bool CertStore::AddCrl(CrlContextPtr crl) {
  if (!crl || !m_crlDers.insert(View(crl->Der())).second) {
    return false;
  }
  m_crls.push_back(std::move(crl));
  return true;
}

}  // namespace kz4::certstore
