#include "KeyStore.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <vector>

#include "ChangedFileCache.h"
#include "FolderStore.h"
#include "HexText.h"
#include "OpenSslOutput.h"
#include "OwnFolder.h"
#include "PrivateKeyDecoder.h"
#include "StoreFiles.h"
#include "StoreLocations.h"

namespace kz4::certstore {

std::filesystem::path KeyStore::Folder() { return StoreRoot() / ".keys"; }

std::string KeyStore::NewContainerName() {
  uint8_t random[16];
  if (RAND_bytes(random, sizeof random) != 1) {
    return {};
  }
  return "kz4-" + kz4::text::HexText(random, kz4::text::HexCase::kUpper);
}

std::optional<std::filesystem::path> KeyStore::KeyFile(std::string_view container) {
  if (StoreRoot().empty() || !IsSafeName(container)) {
    return std::nullopt;
  }
  return ChildPath(Folder(), std::string(container) + ".p8");
}

bool KeyStore::Save(std::string_view container, EVP_PKEY* key) {
  const auto file = KeyFile(container);
  if (!file || key == nullptr) {
    return false;
  }
  // Only the owner may list the folder; a link, or another user's folder, under its name is not
  // written into, and the key goes into the folder checked, never one found by its name again.
  const kz4::files::OpenedFolder folder = kz4::files::OpenOwnFolder(file->parent_path(), S_IRWXU);
  if (!folder.IsOpen()) {
    return false;
  }
  kz4::openssl::Pkcs8InfoPtr info(EVP_PKEY2PKCS8(key));
  if (!info) {
    return false;
  }
  auto der = kz4::openssl::DerBytes(i2d_PKCS8_PRIV_KEY_INFO, info.get());
  if (!der) {
    return false;
  }
  const bool saved = ReplaceFileAt(folder.Fd(), file->filename().string(), *der, S_IRUSR | S_IWUSR);
  OPENSSL_cleanse(der->data(), der->size());
  return saved;
}

kz4::openssl::EvpPkeyPtr KeyStore::Decode(std::span<const uint8_t> pkcs8) {
  const unsigned char* p = pkcs8.data();
  kz4::openssl::Pkcs8InfoPtr info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(pkcs8.size())));
  if (!info) {
    return nullptr;
  }
  return PrivateKeyDecoder::FromPrivateKeyInfo(info.get());
}

kz4::openssl::EvpPkeyPtr KeyStore::LoadWith(
    std::string_view container,
    const std::function<kz4::openssl::EvpPkeyPtr(std::span<const uint8_t>)>& decode) {
  const auto file = KeyFile(container);
  if (!file) {
    return nullptr;
  }
  auto bytes = ReadWholeFile(*file);
  if (!bytes) {
    return nullptr;
  }
  auto key = decode(*bytes);
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

kz4::openssl::EvpPkeyPtr KeyStore::Load(std::string_view container) {
  return LoadWith(container, &KeyStore::Decode);
}

kz4::openssl::EvpPkeyPtr KeyStore::LoadForCertificate(const FolderStore& store,
                                                      const CertContext& cert,
                                                      const KeyDecoding& decode) {
  const auto container = store.GetProperty(cert, CertProperty::KeyContainer);
  if (!container) {
    return nullptr;
  }
  kz4::openssl::EvpPkeyPtr key;
  if (!decode.decode) {
    key = Load(*container);
  } else if (const auto file = KeyFile(*container)) {
    const auto identity = decode.kept ? kz4::settings::FileIdentity::Of(*file) : std::nullopt;
    if (identity && identity->IsRegularFile()) {
      key = decode.kept(cert, *identity);
    }
    if (!key) {
      if (auto reading = kz4::settings::FileReading::Of(*file, SIZE_MAX)) {
        key = decode.decode(cert, reading->bytes,
                            reading->reusable ? std::optional(reading->identity) : std::nullopt);
        OPENSSL_cleanse(reading->bytes.data(), reading->bytes.size());
      }
    }
  }
  if (!key || EVP_PKEY_eq(key.get(), X509_get0_pubkey(cert.Certificate())) != 1) {
    return nullptr;
  }
  return key;
}

bool KeyStore::Remove(std::string_view container) {
  const auto file = KeyFile(container);
  std::error_code ec;
  return file && std::filesystem::remove(*file, ec);
}

}  // namespace kz4::certstore
