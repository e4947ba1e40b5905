#include "CryptoProviderGuard.h"

#include <xsec/enc/OpenSSL/OpenSSLCryptoProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "XmlSecurityStart.h"

namespace kz4::xmldsig {
namespace {

std::mutex& ProviderMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

CryptoProviderGuard::~CryptoProviderGuard() { Remove(); }

bool CryptoProviderGuard::Install() {
  if (!m_hold.owns_lock()) {
    m_hold = std::unique_lock<std::mutex>(ProviderMutex());
  }
  kz4::xml::StartXmlSecurity();
  // The provider xml-security-c installed at its start is the OpenSSL one; it is shared with the
  // process's other users of the library and therefore never replaced here.
  if (XSECPlatformUtils::g_cryptoProvider == nullptr) {
    XSECPlatformUtils::SetCryptoProvider(new OpenSSLCryptoProvider());
  }
  return XSECPlatformUtils::g_cryptoProvider != nullptr;
}

void CryptoProviderGuard::Remove() {
  if (m_hold.owns_lock()) {
    m_hold.unlock();
  }
}

}  // namespace kz4::xmldsig
