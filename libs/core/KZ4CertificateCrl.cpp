// KZ4Certificate: the CRL members (on-hold test, the issuer's CRL from the stores, and the CRLs
// that the certificate's distribution points name).
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "CertContext.h"
#include "CertificateChecks.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4File.h"

namespace {

// A CRL named by a certificate is fetched over the network within this time, or not at all.
constexpr long kCrlFetchTimeoutMilliseconds = 5000;

using kz4::certstore::CertContextPtr;
using kz4::certstore::CrlContext;
using kz4::certstore::CrlContextPtr;
using kz4::certstore::FolderStore;

// The URIs of the full names of the certificate's CRL distribution points, in order.
std::vector<std::string> DistributionPointUris(X509* cert) {
  std::vector<std::string> uris;
  auto* points = static_cast<STACK_OF(DIST_POINT)*>(
      X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
  if (points == nullptr) {
    return uris;
  }
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    if (point->distpoint == nullptr || point->distpoint->type != 0) {
      continue;
    }
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int n = 0; n < sk_GENERAL_NAME_num(names); ++n) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, n);
      if (name->type == GEN_URI) {
        const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
        uris.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                          static_cast<size_t>(ASN1_STRING_length(uri)));
      }
    }
  }
  CRL_DIST_POINTS_free(points);
  return uris;
}

}  // namespace

bool KZ4Certificate::CertVerifyCRLOnHold(const kz4::certstore::CertContext* cert,
                                         const kz4::certstore::CrlContext* crl) try {
  return cert != nullptr && crl != nullptr && kz4::core::ListedOnHold(*cert, *crl);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::CertVerifyCRLOnHold", false);
}

bool KZ4Certificate::GetCRL(unsigned char* buffer, int* size) try {
  if (size == nullptr) {
    return false;
  }
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
  if (!ca || !root) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR,
                         "Unable to open CA system store - kz4certificate-1.188");
    return false;
  }
  if (!m_certContext) {
    return false;
  }
  CertContextPtr issuer = FindIssuerCertificate(ca.get());
  if (!issuer) {
    issuer = FindIssuerCertificate(root.get());
  }
  if (!issuer) {
    return false;
  }
  for (const FolderStore* store : {ca.get(), root.get()}) {
    for (const CrlContextPtr& crl : store->Snapshot().Crls()) {
      if (!kz4::core::CrlSignedBy(*crl, *issuer)) {
        continue;
      }
      const int length = static_cast<int>(crl->Der().size());
      if (buffer != nullptr && *size >= length) {
        std::memcpy(buffer, crl->Der().data(), crl->Der().size());
      }
      *size = length;
      return true;
    }
  }
  return false;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCRL", false);
}

bool KZ4Certificate::GetCRLsForCertificate() try {
  if (!m_certContext) {
    return false;
  }
  const std::vector<std::string> addresses = DistributionPointUris(m_certContext->Certificate());
  if (addresses.empty()) {
    return false;
  }
  // A fetched list is kept only when the certificate's issuer signed it: what the network gives
  // is not believed on its own.
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  if (!ca) {
    return true;
  }
  const uint32_t savedCode = m_error.GetLastError();
  CertContextPtr issuer = FindIssuerCertificate(ca.get());
  if (!issuer) {
    const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
    issuer = FindIssuerCertificate(root.get());
  }
  if (m_error.GetLastError() != savedCode) {
    m_error.SetLastError(savedCode, nullptr);
  }
  for (const std::string& address : addresses) {
    KZ4File file;
    std::vector<unsigned char> body;
    // Only "http://" and "https://" addresses are fetched; the download refuses the others.
    if (!file.GetFileViaHttp(address.c_str(), body, kCrlFetchTimeoutMilliseconds)) {
      continue;
    }
    const CrlContextPtr crl = CrlContext::FromDer(body);
    if (crl && issuer && kz4::core::CrlSignedBy(*crl, *issuer)) {
      ca->AddCrl(crl);
    }
  }
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCRLsForCertificate", false);
}
