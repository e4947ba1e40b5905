// The private key a KZ4XAdES object signed with last, kept decoded for its next signatures:
// OpenSSL prepares a key's blinding and Montgomery values on its first signature, which costs
// about as much as the signature itself. The key is kept together with what identifies it
// exactly - the DER of its certificate and a SHA-256 of the key's bytes as read for the
// signature - and is used again only when both are the same; any other key is decoded afresh
// and takes its place. A key read from the store's key folder is also kept with the identity of
// its file (FileIdentity: the same file, length, times, rights and owners), so that it is
// taken again without reading the file while that identity is unchanged. It is never written
// anywhere; EVP_PKEY_free clears its numbers when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "KZ4XAdESExport.h"
#include "KeyStore.h"
#include "OpenSslOwned.h"

// Exported for the engine's tests only.
class KZ4XADES_API KeptSigningKey final {
 public:
  KeptSigningKey() = default;
  ~KeptSigningKey();
  KeptSigningKey(const KeptSigningKey&) = delete;
  KeptSigningKey& operator=(const KeptSigningKey&) = delete;

  // The key of keyBytes, stored for the certificate: the kept one when it was made of the same
  // bytes for the same certificate, else decode(keyBytes), kept in its place (nothing is kept
  // when that gives no key).
  kz4::openssl::EvpPkeyPtr KeyOf(
      std::span<const uint8_t> certificateDer, std::span<const uint8_t> keyBytes,
      const std::function<kz4::openssl::EvpPkeyPtr(std::span<const uint8_t>)>& decode);

  // The store's decoding of a certificate's key file: the kept key while its file is unchanged,
  // else the file's bytes through KeyOf.
  kz4::certstore::KeyStore::KeyDecoding StoreDecoding();

  // A key decoded already (a PFX's): the kept one when the key's numbers and the certificate
  // are those it was made of, else that key, kept (an RSA key only, the one kind Sign takes).
  kz4::openssl::EvpPkeyPtr SameOrKept(std::span<const uint8_t> certificateDer,
                                      kz4::openssl::EvpPkeyPtr decoded);

 private:
  void Forget();
  kz4::openssl::EvpPkeyPtr KeptCopy() const;

  std::vector<uint8_t> m_certificateDer;
  std::array<uint8_t, 32> m_keyDigest{};
  kz4::openssl::EvpPkeyPtr m_key;
  // The key file the kept key was read from; nothing for a key of a PFX or of a reading that may
  // not be taken again.
  std::optional<kz4::settings::FileIdentity> m_keyFile;
};
