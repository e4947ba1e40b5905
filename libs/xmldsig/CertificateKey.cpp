/*
 * Has the process-wide crypto provider parse the base64 text into a certificate object and clones
 * the public key out of it, since that object is destroyed on return.
 */
#include "CertificateKey.h"

#include <memory>
#include <string>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoKey.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/enc/XSECCryptoX509.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

namespace kz4::xmldsig {

XSECCryptoKey* PublicKeyOfCertificate(std::string_view base64) {
  if (base64.empty() || XSECPlatformUtils::g_cryptoProvider == nullptr) {
    return nullptr;
  }
  try {
    const std::unique_ptr<XSECCryptoX509> certificate(XSECPlatformUtils::g_cryptoProvider->X509());
    const std::string text(base64);
    certificate->loadX509Base64Bin(text.data(), static_cast<unsigned int>(text.size()));
    return certificate->clonePublicKey();
  } catch (...) {
    // Whatever the provider throws ends here, so callers only test for null.
    return nullptr;
  }
}

}  // namespace kz4::xmldsig
