// The key of a PKCS#8 PrivateKeyInfo, decoded by the decoder of its algorithm alone: OpenSSL's
// EVP_PKCS82PKEY sets up every key decoder it has for each key, which costs as much as the RSA
// signature the key then makes.
#pragma once

#include "OpenSslOwned.h"

namespace kz4::certstore {

class PrivateKeyDecoder {
 public:
  // The key EVP_PKCS82PKEY gives for the info (null when it gives none): the algorithm's own
  // decoder first, EVP_PKCS82PKEY itself when that one does not read the key.
  static kz4::openssl::EvpPkeyPtr FromPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO* info);
};

}  // namespace kz4::certstore
