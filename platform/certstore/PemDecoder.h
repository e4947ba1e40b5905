// Certificates, revocation lists and private keys read from the bytes of a file in PEM or DER,
// as a user brings them in.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CrlContext.h"
#include "OpenSslOwned.h"

namespace kz4::certstore {

class PemDecoder {
 public:
  // Asked for the password of an encrypted key, never for a plain one: false when there is none
  // to give. The text is wiped after use.
  using PasswordSource = std::function<bool(std::string& password)>;

  struct KeyReading {
    kz4::openssl::EvpPkeyPtr key;  // null when no key was read
    bool asked = false;            // the key is encrypted: its password was asked for
    bool unreadable = false;       // no password came, or a longer one than OpenSSL takes
  };

  // The bytes hold a PEM armour line ("-----BEGIN ").
  static bool LooksLikePem(std::span<const uint8_t> bytes);
  // Every certificate of a PEM text in order (armours of other kinds passed over, reading stops
  // at the first broken one), or the one certificate of DER bytes; empty when there is none.
  static std::vector<CertContextPtr> Certificates(std::span<const uint8_t> bytes);
  // The first revocation list of a PEM text, or the one list of DER bytes; null otherwise.
  static CrlContextPtr Crl(std::span<const uint8_t> bytes);
  // The private key of a PEM text (PKCS#8, encrypted PKCS#8 or traditional).
  static KeyReading PrivateKey(std::span<const uint8_t> pem, const PasswordSource& password);
};

}  // namespace kz4::certstore
