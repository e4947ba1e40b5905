/*
 * Keeps an ordered list of certificates with a key test supplied by the creator. Searches go
 * through Where, which builds a new collection and leaves this one unchanged, so they can be
 * chained; Select does the same with the one chosen row.
 */
#include "StoreCertificates.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <utility>

#include "SelectionDialog.h"
#include "ThumbprintLookup.h"

namespace kz4::certobjects {

StoreCertificates::StoreCertificates(std::vector<kz4::certstore::CertContextPtr> certificates,
                                     HasKey hasKey)
    : m_certificates(std::move(certificates)), m_hasKey(std::move(hasKey)) {}

size_t StoreCertificates::Count() const { return m_certificates.size(); }

kz4::certstore::CertContextPtr StoreCertificates::Item(size_t index) const {
  return index < m_certificates.size() ? m_certificates[index] : nullptr;
}

std::unique_ptr<Certificates> StoreCertificates::Where(
    const std::function<bool(const kz4::certstore::CertContext&)>& keep) const {
  std::vector<kz4::certstore::CertContextPtr> kept;
  for (const auto& cert : m_certificates) {
    if (keep(*cert)) {
      kept.push_back(cert);
    }
  }
  // The key test is passed on, so FindWithPrivateKey also works on a filtered result. No match
  // gives an empty collection, not null.
  return std::make_unique<StoreCertificates>(std::move(kept), m_hasKey);
}

std::unique_ptr<Certificates> StoreCertificates::FindBySha1(
    std::u16string_view thumbprint) const {
  const std::vector<uint8_t> wanted = kz4::core::ThumbprintBytes(thumbprint);
  return Where([&wanted](const kz4::certstore::CertContext& cert) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A SHA-1 digest has 20 bytes, so a thumbprint of any other length matches nothing and no hash
    // is computed.
    return wanted.size() == 20 && X509_digest(cert.Certificate(), EVP_sha1(), hash, &size) == 1 &&
           std::vector<uint8_t>(hash, hash + size) == wanted;
  });
}

std::unique_ptr<Certificates> StoreCertificates::FindWithPrivateKey() const {
  // Where runs the test before it returns, so the captured pointer is not used later.
  return Where([this](const kz4::certstore::CertContext& cert) { return m_hasKey(cert); });
}

std::unique_ptr<Certificates> StoreCertificates::ValidOnly() const {
  return Where([](const kz4::certstore::CertContext& cert) {
    time_t now = std::time(nullptr);
    // X509_cmp_time returns 0 for a time it cannot read, which fails both strict comparisons, so
    // such a certificate is left out.
    return X509_cmp_time(X509_get0_notBefore(cert.Certificate()), &now) < 0 &&
           X509_cmp_time(X509_get0_notAfter(cert.Certificate()), &now) > 0;
  });
}

std::unique_ptr<Certificates> StoreCertificates::Select(std::u16string_view title,
                                                        std::u16string_view prompt) const {
  const int row = RunSelectionDialog(m_certificates, title, prompt);
  // Covers the -1 for a cancelled or unavailable dialog before the row is used as an index.
  if (row < 0 || static_cast<size_t>(row) >= m_certificates.size()) {
    return nullptr;
  }
  return std::make_unique<StoreCertificates>(
      std::vector<kz4::certstore::CertContextPtr>{m_certificates[static_cast<size_t>(row)]},
      m_hasKey);
}

}  // namespace kz4::certobjects
