#include "PrivateKeyDecoder.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <array>

#include "OpenSslOutput.h"

namespace kz4::certstore {
namespace {

// The key decoded by the decoders of the info's algorithm only; null when they do not read it.
kz4::openssl::EvpPkeyPtr DecodeByAlgorithm(const PKCS8_PRIV_KEY_INFO* info) {
  const ASN1_OBJECT* algorithm = nullptr;
  if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info) != 1 || algorithm == nullptr) {
    return nullptr;
  }
  // Key managers answer to the dotted algorithm identifier as one of their names.
  std::array<char, 128> name{};
  const int nameLength = OBJ_obj2txt(name.data(), static_cast<int>(name.size()), algorithm, 1);
  if (nameLength <= 0 || static_cast<size_t>(nameLength) >= name.size()) {
    return nullptr;
  }
  auto der = kz4::openssl::DerBytes(i2d_PKCS8_PRIV_KEY_INFO, info);
  if (!der) {
    return nullptr;
  }
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* decoder = OSSL_DECODER_CTX_new_for_pkey(
      &key, "DER", "PrivateKeyInfo", name.data(), EVP_PKEY_KEYPAIR, nullptr, nullptr);
  const unsigned char* cursor = der->data();
  size_t left = der->size();
  if (decoder == nullptr || OSSL_DECODER_from_data(decoder, &cursor, &left) != 1) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  OSSL_DECODER_CTX_free(decoder);
  OPENSSL_cleanse(der->data(), der->size());
  return kz4::openssl::EvpPkeyPtr(key);
}

}  // namespace

kz4::openssl::EvpPkeyPtr PrivateKeyDecoder::FromPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO* info) {
  if (info == nullptr) {
    return nullptr;
  }
  if (auto key = DecodeByAlgorithm(info)) {
    return key;
  }
  ERR_clear_error();
  return kz4::openssl::EvpPkeyPtr(EVP_PKCS82PKEY(info));
}

}  // namespace kz4::certstore
