/*
 * Chooses the password store by probing the keyring afresh on every call.
 */
#include "TsaPasswordStore.h"

#include "TsaKeyring.h"

std::unique_ptr<TsaPasswordStore> TsaPasswordStore::Create() {
  if (std::unique_ptr<TsaKeyring> keyring = TsaKeyring::Connect()) {
    return keyring;
  }
  return std::make_unique<TsaPasswordFile>();
}
