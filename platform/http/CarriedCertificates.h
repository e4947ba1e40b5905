// The certificates the signature being checked carries, known to the thread that checks it while
// an object lives: a CertificateAddressRule's check, which runs in the walk that asks it, may
// complete a chain with them, as intermediates, never as anchors (the chain must still end at a
// root the user trusts). Scopes nest within a thread; the innermost is the current one, and a
// thread that opened none has none, whatever other threads check.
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

  // The certificates of this thread's innermost living scope; none without one.
  static std::vector<Der> Current();

 private:
  std::vector<Der> m_certificates;
  const CarriedCertificates* m_outer = nullptr;
};

}  // namespace kz4::http
