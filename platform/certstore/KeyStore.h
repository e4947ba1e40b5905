// The key folder: private keys as unencrypted PKCS#8 DER files of mode 0600, one per key
// container, in StoreRoot()/.keys (a name no store can have). A container name comes from
// outside (a certificate property, a caller) and is checked before it becomes a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CertContext.h"
#include "FileIdentity.h"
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

  // The key of a key file's bytes (PKCS#8 DER); null when they hold none.
  static kz4::openssl::EvpPkeyPtr Decode(std::span<const uint8_t> pkcs8);

  // How a caller that keeps the keys it decoded turns a certificate's key file into its key.
  // `kept` is asked first, with the identity the file has now: it gives the key it made before
  // of that same unchanged file, or null. Only then is the file read, and `decode` makes the
  // key of its bytes; it is told the identity of what it read when that reading may be taken
  // again (see ChangedFileCache), else nothing. Empty members: the file is read and Decode.
  struct KeyDecoding {
    std::function<kz4::openssl::EvpPkeyPtr(const CertContext& cert,
                                           const kz4::settings::FileIdentity& file)>
        kept;
    std::function<kz4::openssl::EvpPkeyPtr(const CertContext& cert, std::span<const uint8_t> pkcs8,
                                           const std::optional<kz4::settings::FileIdentity>& file)>
        decode;
  };

  // The key of the certificate's key-container property in that store; null when it has no
  // such property, no such key, or the key does not belong to the certificate. The key file is
  // read on every call unless decode's `kept` gives the key of the unchanged file.
  static kz4::openssl::EvpPkeyPtr LoadForCertificate(const FolderStore& store,
                                                     const CertContext& cert,
                                                     const KeyDecoding& decode = {});

  // True when the container's file was there and is gone.
  static bool Remove(std::string_view container);

 private:
  static std::optional<std::filesystem::path> KeyFile(std::string_view container);
  // The container's key made of its file's bytes, which are wiped before this returns.
  static kz4::openssl::EvpPkeyPtr LoadWith(
      std::string_view container,
      const std::function<kz4::openssl::EvpPkeyPtr(std::span<const uint8_t>)>& decode);
};

}  // namespace kz4::certstore
