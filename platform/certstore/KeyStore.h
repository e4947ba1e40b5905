// The key folder: private keys as unencrypted PKCS#8 DER files of mode 0600, one per key
// container, in StoreRoot()/.keys (a name no store can have). A container name comes from
// outside (a certificate property, a caller) and is checked before it becomes a path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CertContext.h"
#include "OpenSslOwned.h"

namespace kz4::certstore {

class FolderStore;

class KeyStore {
 public:
  // StoreRoot()/.keys.
  static std::filesystem::path Folder();

  // "kz4-" and 32 random hex digits.
  static std::string NewContainerName();

  // Writes the key as the container's file, replacing an older one. False when the name is
  // refused or the file cannot be written.
  static bool Save(std::string_view container, EVP_PKEY* key);

  // Null when the name is refused or the container holds no readable key.
  static kz4::openssl::EvpPkeyPtr Load(std::string_view container);

  // The key of the certificate's key-container property in that store; null when it has no
  // such property, no such key, or the key does not belong to the certificate.
  static kz4::openssl::EvpPkeyPtr LoadForCertificate(const FolderStore& store,
                                                     const CertContext& cert);

  // True when the container's file was there and is gone.
  static bool Remove(std::string_view container);

 private:
  static std::optional<std::filesystem::path> KeyFile(std::string_view container);
};

}  // namespace kz4::certstore
