// Wiping secrets (passwords) held in narrow strings, so that they do not stay in memory that is
// freed or reused.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <span>
#include <string>

namespace kz4::openssl {

// Overwrites the text's characters, then empties it.
inline void WipeSecret(std::string& secret) {
  if (!secret.empty()) {
    OPENSSL_cleanse(secret.data(), secret.size());
  }
  secret.clear();
}

// Overwrites the bytes (a file that held a key or a password).
inline void WipeBytes(std::span<uint8_t> bytes) {
  if (!bytes.empty()) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
  }
}

// Wipes the text it watches when it goes out of scope, on every way out.
class SecretWiper {
 public:
  explicit SecretWiper(std::string& secret) : m_secret(secret) {}
  ~SecretWiper() { WipeSecret(m_secret); }
  SecretWiper(const SecretWiper&) = delete;
  SecretWiper& operator=(const SecretWiper&) = delete;

 private:
  std::string& m_secret;
};

}  // namespace kz4::openssl
