// A private key handed to a caller who owns it from then on: the key stays alive as long as any
// copy of the handle does, independent of the store and of the object that acquired it.
#pragma once

#include <memory>

#include "OpenSslOwned.h"

namespace kz4::certstore {

using KeyHandle = std::shared_ptr<EVP_PKEY>;

// Takes over the key; an empty handle for null.
inline KeyHandle MakeKeyHandle(kz4::openssl::EvpPkeyPtr key) {
  if (!key) {
    return nullptr;
  }
  return KeyHandle(key.release(), EVP_PKEY_free);
}

}  // namespace kz4::certstore
