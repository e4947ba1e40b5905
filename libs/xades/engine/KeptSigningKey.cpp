/*
 * Keeps the last decoded private key so that a request with the same certificate and key bytes
 * gets that key again without another decode. KeyOf compares the certificate's DER and a SHA-256
 * digest of the key bytes; StoreDecoding reaches it with encoded bytes, SameOrKept with a key
 * already decoded. The encoded key itself is not stored, and Forget drops key, certificate and
 * digest together.
 */
#include "KeptSigningKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <utility>

namespace {

// SHA-256 of the bytes; false when OpenSSL fails to take it.
bool DigestOf(std::span<const uint8_t> bytes, std::array<uint8_t, 32>& digest) {
  unsigned int length = 0;
  return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) ==
             1 &&
         length == digest.size();
}

}  // namespace

KeptSigningKey::~KeptSigningKey() { Forget(); }

void KeptSigningKey::Forget() {
  m_key.reset();
  m_certificateDer.clear();
  OPENSSL_cleanse(m_keyDigest.data(), m_keyDigest.size());
}

kz4::openssl::EvpPkeyPtr KeptSigningKey::KeptCopy() const {
  // The returned pointer frees one reference when it goes, so one is added first; otherwise it and
  // m_key would free the same key twice.
  if (!m_key || EVP_PKEY_up_ref(m_key.get()) != 1) {
    return nullptr;
  }
  return kz4::openssl::EvpPkeyPtr(m_key.get());
}

kz4::openssl::EvpPkeyPtr KeptSigningKey::KeyOf(
    std::span<const uint8_t> certificateDer, std::span<const uint8_t> keyBytes,
    const std::function<kz4::openssl::EvpPkeyPtr(std::span<const uint8_t>)>& decode) {
  std::array<uint8_t, 32> digest{};
  const bool digested = DigestOf(keyBytes, digest);
  if (digested && m_key && digest == m_keyDigest &&
      std::ranges::equal(certificateDer, m_certificateDer)) {
    OPENSSL_cleanse(digest.data(), digest.size());
    if (auto kept = KeptCopy()) {
      return kept;
    }
  }
  Forget();
  kz4::openssl::EvpPkeyPtr key = decode(keyBytes);
  // The caller's pointer and m_key each need a reference of their own. If the digest or the extra
  // reference fails, the caller still gets the key, but nothing is kept.
  if (key && digested && EVP_PKEY_up_ref(key.get()) == 1) {
    m_key.reset(key.get());
    m_certificateDer.assign(certificateDer.begin(), certificateDer.end());
    m_keyDigest = digest;
  }
  OPENSSL_cleanse(digest.data(), digest.size());
  return key;
}

kz4::certstore::KeyStore::KeyDecoding KeptSigningKey::StoreDecoding() {
  // The lambda holds this, so it must not be called after this object is gone.
  return [this](const kz4::certstore::CertContext& cert, std::span<const uint8_t> pkcs8) {
    return KeyOf(cert.Der(), pkcs8, &kz4::certstore::KeyStore::Decode);
  };
}

kz4::openssl::EvpPkeyPtr KeptSigningKey::SameOrKept(std::span<const uint8_t> certificateDer,
                                                    kz4::openssl::EvpPkeyPtr decoded) {
  if (!decoded) {
    return decoded;
  }
  auto bytes = kz4::certstore::KeyStore::Encode(decoded.get());
  if (!bytes) {
    Forget();
    return decoded;
  }
  // On a match the lambda does not run: the kept key is returned and decoded is freed on return.
  // Otherwise the lambda gives decoded up to KeyOf.
  auto key = KeyOf(certificateDer, *bytes,
                   [&decoded](std::span<const uint8_t>) { return std::move(decoded); });
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}
