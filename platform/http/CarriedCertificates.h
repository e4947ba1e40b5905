// The certificates the signature being checked carries, known process-wide while an object
// lives: a CertificateAddressRule's check may complete a chain with them, as intermediates,
// never as anchors (the chain must still end at a root the user trusts). Scopes nest; the
// innermost is the current one.
#pragma once

#include <vector>

namespace kz4::http {

class CarriedCertificates {
 public:
  using Der = std::vector<unsigned char>;

  explicit CarriedCertificates(std::vector<Der> certificates);
  ~CarriedCertificates();
  CarriedCertificates(const CarriedCertificates&) = delete;
  CarriedCertificates& operator=(const CarriedCertificates&) = delete;

  // The certificates of the innermost living scope; none without one.
  static std::vector<Der> Current();

 private:
  std::vector<Der> m_certificates;
  const CarriedCertificates* m_outer = nullptr;
};

}  // namespace kz4::http
