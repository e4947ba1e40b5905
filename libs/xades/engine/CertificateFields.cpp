#include "CertificateFields.h"

#include <string>
#include <vector>

#include "KZ4XMLCertificate.h"

namespace kz4::xades {

std::string IssuerNameText(const std::vector<unsigned char>& der) {
  KZ4XMLCertificate certificate(der);
  return certificate.GetIssuerName();
}

std::vector<unsigned char> SerialNumberOctets(const std::vector<unsigned char>& der) {
  KZ4XMLCertificate certificate(der);
  return certificate.GetSerialNumber();
}

// Any access description naming an OCSP responder counts, not only the first: a certificate that
// lists its issuer's certificate first still has its responder found.
std::string OcspResponderAddress(const std::vector<unsigned char>& der) {
  KZ4XMLCertificate certificate(der);
  return certificate.GetOcspAddress();
}

}  // namespace kz4::xades
