// The crypto provider of xml-security-c is one object for the whole process. A signer takes
// this guard before it signs and gives it back on every way out, so two signers on two threads
// never use the provider at the same time. One guard per signing object; taking it twice from
// the same object is one hold.
#pragma once

#include <mutex>

namespace kz4::xmldsig {

class CryptoProviderGuard {
 public:
  CryptoProviderGuard() = default;
  ~CryptoProviderGuard();
  CryptoProviderGuard(const CryptoProviderGuard&) = delete;
  CryptoProviderGuard& operator=(const CryptoProviderGuard&) = delete;

  // Waits until no other guard holds the provider, then makes sure the OpenSSL provider is the
  // installed one. False when xml-security-c has no provider and none can be made.
  bool Install();
  // Gives the provider back; nothing when not held.
  void Remove();
  bool Held() const { return m_hold.owns_lock(); }

 private:
  std::unique_lock<std::mutex> m_hold;
};

}  // namespace kz4::xmldsig
