// The certificate collections of the certificate-object library: a snapshot of certificates in
// store order, with the private-key test of the store they came from.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "CertObjects.h"

namespace kz4::certobjects {

class StoreCertificates final : public Certificates {
 public:
  using HasKey = std::function<bool(const kz4::certstore::CertContext&)>;

  StoreCertificates(std::vector<kz4::certstore::CertContextPtr> certificates, HasKey hasKey);

  size_t Count() const override;
  kz4::certstore::CertContextPtr Item(size_t index) const override;
  std::unique_ptr<Certificates> FindBySha1(std::u16string_view thumbprint) const override;
  std::unique_ptr<Certificates> FindWithPrivateKey() const override;
  std::unique_ptr<Certificates> ValidOnly() const override;
  std::unique_ptr<Certificates> Select(std::u16string_view title,
                                       std::u16string_view prompt) const override;

 private:
  std::unique_ptr<Certificates> Where(
      const std::function<bool(const kz4::certstore::CertContext&)>& keep) const;

  std::vector<kz4::certstore::CertContextPtr> m_certificates;
  HasKey m_hasKey;
};

}  // namespace kz4::certobjects
