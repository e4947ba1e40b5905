#include "KeyStore.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The key folder as the program keeps it: only the owner may list it, and a link or another
// user's folder under its name is neither used nor changed (OwnFolder.h). Every key file is
// then found from this descriptor, never by its name again.
kz4::files::OpenedFolder OpenKeyFolder() { return kz4::files::OpenOwnFolder(KeyStore::Folder(), S_IRWXU); }

// The key file of the open folder, read only when it is the user's own regular file with a
// single link: a link or a hard link planted in its place leads to no other user's key.
std::optional<kz4::settings::FileReading> ReadKeyFile(const kz4::files::OpenedFolder& folder,
                                                      const std::filesystem::path& file) {
  if (!folder.IsOpen()) {
    return std::nullopt;
  }
  return kz4::settings::FileReading::OwnAt(folder.Fd(), file.filename().c_str(), SIZE_MAX);
}

// Whether the key file of the open folder is the user's own regular file with a single link,
// looked at without following a link; `status` is what was seen.
bool OwnKeyFile(const kz4::files::OpenedFolder& folder, const std::filesystem::path& file, struct stat& status) {
  return folder.IsOpen() && ::fstatat(folder.Fd(), file.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

}  // namespace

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
  // The key goes into the folder checked, never one found by its name again.
  const kz4::files::OpenedFolder folder = OpenKeyFolder();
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
  auto reading = ReadKeyFile(OpenKeyFolder(), *file);
  if (!reading) {
    return nullptr;
  }
  auto key = decode(reading->bytes);
  OPENSSL_cleanse(reading->bytes.data(), reading->bytes.size());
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
    const kz4::files::OpenedFolder folder = OpenKeyFolder();
    struct stat status {};
    if (decode.kept && OwnKeyFile(folder, *file, status)) {
      key = decode.kept(cert, kz4::settings::FileIdentity::Of(status));
    }
    if (!key) {
      if (auto reading = ReadKeyFile(folder, *file)) {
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
  if (!file) {
    return false;
  }
  // Removed from the folder checked, and only a key file of the user's own: a link at the
  // folder's name leads to no other user's key, and a name planted in the folder is no key.
  const kz4::files::OpenedFolder folder = OpenKeyFolder();
  struct stat status {};
  return OwnKeyFile(folder, *file, status) && ::unlinkat(folder.Fd(), file->filename().c_str(), 0) == 0;
}

}  // namespace kz4::certstore
