// The time-stamp servers' passwords in the desktop secret store (libsecret), each item keyed by
// server address and login.
#pragma once

#include "TsaPasswordStore.h"

class TsaKeyring final : public TsaPasswordStore {
 public:
  // A keyring when a secret service answers on the session bus; null otherwise. No bus is
  // started for the asking.
  static std::unique_ptr<TsaKeyring> Connect();

  bool ReplaceAll(const std::vector<TsaCredential>& credentials) override;
  std::optional<std::u16string> Find(const std::u16string& url,
                                     const std::u16string& login) override;
};
