// Lets a process hold the addresses that certificates name to a rule of its own: while a
// CertificateAddressRule lives, a certificate's CRL distribution points and OCSP responder are
// read out for asking only when the rule's check accepts the certificate. The web host holds
// one while a page's call runs, so that a certificate a page made up cannot send the process to
// an address of the page's choosing. Process-wide, like RedirectRule; rules do not nest.
#pragma once

#include <functional>
#include <span>

namespace kz4::http {

class CertificateAddressRule {
 public:
  using Check = std::function<bool(std::span<const unsigned char> certificate)>;

  explicit CertificateAddressRule(Check check);
  ~CertificateAddressRule();
  CertificateAddressRule(const CertificateAddressRule&) = delete;
  CertificateAddressRule& operator=(const CertificateAddressRule&) = delete;

  // True when no rule lives or the living one's check accepts the certificate (DER).
  static bool Allows(std::span<const unsigned char> certificate);
};

}  // namespace kz4::http
