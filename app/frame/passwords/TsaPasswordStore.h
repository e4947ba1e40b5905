// Where the time-stamp servers' passwords are kept, away from "TSA.xml": the desktop secret
// store (libsecret) when a session keyring answers, else a file of mode 0600 in a folder of
// mode 0700 below the data folder. Each password is keyed by its server address and login.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TsaCredential {
  std::u16string url;
  std::u16string login;
  std::u16string password;
};

class TsaPasswordStore {
 public:
  virtual ~TsaPasswordStore() = default;

  // The keyring when one answers on the session bus, else the private file.
  static std::unique_ptr<TsaPasswordStore> Create();

  // The stored passwords become exactly those given (entries with an empty password are not
  // kept). False when they could not be stored.
  virtual bool ReplaceAll(const std::vector<TsaCredential>& credentials) = 0;
  // The password of that server and login; nothing when none is stored.
  virtual std::optional<std::u16string> Find(const std::u16string& url,
                                             const std::u16string& login) = 0;
};

// The private file: "tsa-passwords" in "secrets" of the data folder (g_szDataDir).
class TsaPasswordFile final : public TsaPasswordStore {
 public:
  bool ReplaceAll(const std::vector<TsaCredential>& credentials) override;
  std::optional<std::u16string> Find(const std::u16string& url,
                                     const std::u16string& login) override;

  // Path of the file; empty while the data folder is not known.
  static std::string FilePath();
};
