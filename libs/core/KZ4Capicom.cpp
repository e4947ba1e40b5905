#include "KZ4Capicom.h"

#include <dlfcn.h>

#include <filesystem>
#include <utility>

#include "BoundaryGuard.h"
#include "FolderStore.h"
#include "KZ4ErrorCodes.h"
#include "KeyStore.h"
#include "ThumbprintLookup.h"
#include "chooser/CertificateChooser.h"

KZ4Capicom::KZ4Capicom()
    : m_initialized(true), m_reserved(0), m_errorCode(KZ4ER_OK), m_keyMode(0) {}

KZ4Capicom::~KZ4Capicom() = default;

KZ4Capicom::KZ4Capicom(const KZ4Capicom& other) = default;

KZ4Capicom& KZ4Capicom::operator=(const KZ4Capicom& other) = default;

bool KZ4Capicom::isInitialized() const { return m_initialized; }

long KZ4Capicom::Fail(uint32_t code, const char* text) {
  m_errorCode = code;
  m_errorText = text;
  return 0;
}

long KZ4Capicom::selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE /*findType*/,
                                   const kz4::win::Variant& findValue, const char* title,
                                   const char* /*prompt*/,
                                   kz4::certstore::CertContextPtr* certificate,
                                   kz4::certstore::KeyHandle* provider, int anyCertificate,
                                   const kz4::certstore::KeyStore::KeyDecoding& decode) try {
  m_errorCode = KZ4ER_OK;
  m_errorText.clear();

  // A certificate taken from a PFX file in the chooser window comes with its key, which is in
  // no store.
  kz4::certstore::KeyHandle chosenKey;
  if (certificate == nullptr || !*certificate) {
    const bool haveThumbprint =
        findValue.Type() == kz4::win::VariantType::Text && !findValue.Text().empty();
    // Without a thumbprint the user chooses in the chooser window.
    const int result =
        haveThumbprint
            ? kz4::core::LookUpByThumbprint(findValue.Text(), anyCertificate, certificate)
            : kz4::core::CertificateChooser().Run(certificate, &chosenKey, anyCertificate);
    if (result != kz4::core::kLookupFound) {
      const bool titled = title != nullptr && title[0] != '\0';
      return Fail(KZ4ER_CERTIFICATE_SELECTION,
                  titled ? kKZ4CapicomNotSelected : kKZ4CapicomSha1Error);
    }
  }

  if (provider == nullptr) {
    return 1;
  }
  if (!*certificate) {
    return Fail(KZ4ER_CERTIFICATE_SELECTION, kKZ4CapicomNoCertificate);
  }

  if (chosenKey) {
    *provider = std::move(chosenKey);
    return 1;
  }
  // The key mode needs nothing here: the key read from the key folder signs with every hash.
  try {
    const auto store = kz4::certstore::FolderStore::Open("MY");
    if (!store) {
      return Fail(KZ4ER_PRIVATE_KEY, kKZ4CapicomKeyError);
    }
    auto key = kz4::certstore::KeyStore::LoadForCertificate(*store, **certificate, decode);
    if (!key) {
      return Fail(KZ4ER_PRIVATE_KEY, kKZ4CapicomKeyError);
    }
    *provider = kz4::certstore::MakeKeyHandle(std::move(key));
  } catch (...) {
    return Fail(KZ4ER_PRIVATE_KEY, kKZ4CapicomKeyErrorCatch);
  }
  return 1;
} catch (...) {
  return kz4::edge::Escaped(m_errorCode, m_errorText, "KZ4Capicom::selectCertificate", 0L);
}

namespace {

// The folder of the library this code is in: plug-ins are loaded from there only, by absolute
// path, never through the loader's search path.
std::filesystem::path OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::absolute(info.dli_fname).parent_path();
}

}  // namespace

long KZ4Capicom::selectCertificate2(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE /*findType*/,
                                    const kz4::win::Variant& findValue, const char* /*title*/,
                                    const char* /*prompt*/,
                                    kz4::certstore::CertContextPtr* certificate,
                                    kz4::certstore::KeyHandle* provider) try {
  const std::filesystem::path folder = OwnFolder();
  if (folder.empty() || certificate == nullptr) {
    return 0;
  }
  const std::string path = (folder / kKZ4SelectionPluginFile).string();
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return 0;
  }
  auto entry =
      reinterpret_cast<KZ4SelectCertificateEntry>(::dlsym(library, "KZ4SelectCertificate"));
  if (entry == nullptr) {
    ::dlclose(library);
    return 0;
  }
  const bool hasText = findValue.Type() == kz4::win::VariantType::Text && !findValue.Text().empty();
  int result = -1;
  kz4::certstore::CertContextPtr chosen;
  try {
    result = entry(hasText ? findValue.Text().c_str() : nullptr, &chosen);
    // A context made inside the plug-in may carry its code; rebuild it from its bytes here so
    // that nothing of the plug-in is needed once it is unloaded.
    if (result >= 0 && chosen) {
      *certificate = kz4::certstore::CertContext::FromDer(chosen->Der());
    }
    chosen.reset();
  } catch (...) {
    result = -1;
    chosen.reset();
  }
  ::dlclose(library);
  if (result < 0 || !*certificate) {
    return 0;
  }
  if (provider == nullptr) {
    return 1;
  }
  try {
    const auto store = kz4::certstore::FolderStore::Open("MY");
    auto key = store ? kz4::certstore::KeyStore::LoadForCertificate(*store, **certificate)
                     : kz4::openssl::EvpPkeyPtr();
    if (!key) {
      return 0;
    }
    *provider = kz4::certstore::MakeKeyHandle(std::move(key));
  } catch (...) {
    return 0;
  }
  return 1;
} catch (...) {
  return kz4::edge::Escaped("KZ4Capicom::selectCertificate2", 0L);
}
