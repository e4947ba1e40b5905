#include "KeptSigningKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace {

// The numbers an RSA key is made of, each as its length (four bytes) and its bytes, an absent one
// as length 0xFFFFFFFF; nothing for another kind of key. Taken from the key as it is, without
// OpenSSL's encoder set-up (which costs more than half what keeping the key saves). The caller
// wipes them.
std::optional<std::vector<uint8_t>> RsaNumbers(EVP_PKEY* key) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    return std::nullopt;
  }
  const char* const names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                               OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                               OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                               OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  // Room for all of them at once, so that no copy is left behind unwiped by a reallocation.
  std::vector<uint8_t> numbers;
  numbers.reserve(std::size(names) * (4 + static_cast<size_t>(EVP_PKEY_get_size(key))));
  for (const char* name : names) {
    BIGNUM* number = nullptr;
    const bool present = EVP_PKEY_get_bn_param(key, name, &number) == 1;
    const uint32_t length = present ? static_cast<uint32_t>(BN_num_bytes(number)) : 0xFFFFFFFFu;
    for (int shift = 24; shift >= 0; shift -= 8) {
      numbers.push_back(static_cast<uint8_t>(length >> shift));
    }
    if (present) {
      const size_t at = numbers.size();
      numbers.resize(at + length);
      BN_bn2bin(number, numbers.data() + at);
      BN_clear_free(number);
    }
  }
  return numbers;
}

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
  m_keyFile.reset();
  m_certificateDer.clear();
  OPENSSL_cleanse(m_keyDigest.data(), m_keyDigest.size());
}

kz4::openssl::EvpPkeyPtr KeptSigningKey::KeptCopy() const {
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
  if (key && digested && EVP_PKEY_up_ref(key.get()) == 1) {
    m_key.reset(key.get());
    m_certificateDer.assign(certificateDer.begin(), certificateDer.end());
    m_keyDigest = digest;
  }
  OPENSSL_cleanse(digest.data(), digest.size());
  return key;
}

kz4::certstore::KeyStore::KeyDecoding KeptSigningKey::StoreDecoding() {
  using kz4::settings::FileIdentity;
  kz4::certstore::KeyStore::KeyDecoding decoding;
  decoding.kept = [this](const kz4::certstore::CertContext& cert, const FileIdentity& file) {
    const bool same =
        m_keyFile && *m_keyFile == file && std::ranges::equal(cert.Der(), m_certificateDer);
    return same ? KeptCopy() : nullptr;
  };
  decoding.decode = [this](const kz4::certstore::CertContext& cert, std::span<const uint8_t> pkcs8,
                           const std::optional<FileIdentity>& file) {
    auto key = KeyOf(cert.Der(), pkcs8, &kz4::certstore::KeyStore::Decode);
    // KeyOf kept the key of these bytes (or had kept it already): they are the file's.
    m_keyFile = m_key ? file : std::nullopt;
    return key;
  };
  return decoding;
}

kz4::openssl::EvpPkeyPtr KeptSigningKey::SameOrKept(std::span<const uint8_t> certificateDer,
                                                    kz4::openssl::EvpPkeyPtr decoded) {
  if (!decoded) {
    return decoded;
  }
  auto bytes = RsaNumbers(decoded.get());
  if (!bytes) {
    Forget();
    return decoded;
  }
  auto key = KeyOf(certificateDer, *bytes,
                   [&decoded](std::span<const uint8_t>) { return std::move(decoded); });
  OPENSSL_cleanse(bytes->data(), bytes->size());
  // A key handed in is of no file.
  m_keyFile.reset();
  return key;
}
