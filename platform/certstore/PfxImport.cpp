#include "PfxImport.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <optional>
#include <utility>
#include <vector>

#include "FolderStore.h"
#include "KeyStore.h"
#include "PfxIterations.h"
#include "PrivateKeyDecoder.h"
#include "SecretWiper.h"

namespace kz4::certstore {

namespace {

// The default provider must be loaded explicitly too: loading any provider by hand stops
// OpenSSL from loading it on its own. Both stay loaded until the process ends.
class Providers {
 public:
  Providers()
      : m_legacy(OSSL_PROVIDER_load(nullptr, "legacy")),
        m_default(OSSL_PROVIDER_load(nullptr, "default")) {
    ERR_clear_error();  // without the legacy module only old files fail, later
  }
  ~Providers() {
    if (m_legacy != nullptr) {
      OSSL_PROVIDER_unload(m_legacy);
    }
    if (m_default != nullptr) {
      OSSL_PROVIDER_unload(m_default);
    }
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

 private:
  OSSL_PROVIDER* m_legacy;
  OSSL_PROVIDER* m_default;
};

void LoadProviders() { static const Providers providers; }

void FreeBags(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
using Pkcs12BagsPtr = kz4::openssl::Owned<STACK_OF(PKCS12_SAFEBAG), FreeBags>;

void FreeSafes(STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
using Pkcs7SafesPtr = kz4::openssl::Owned<STACK_OF(PKCS7), FreeSafes>;

// The bags of one part of a file.
struct PfxPart {
  Pkcs12BagsPtr bags;
  bool encrypted;  // opened with the password
};

// The parts of a file in order, the encrypted ones opened with the password.
struct PfxParts {
  std::vector<PfxPart> all;
  bool opened = true;  // false when a part did not open
};

// False when the file has no readable parts. A part that does not open clears `opened` and
// the others are still read, so that the iteration limit is checked on all of them.
bool OpenParts(PKCS12* p12, const char* pass, PfxParts& parts) {
  const Pkcs7SafesPtr safes(PKCS12_unpack_authsafes(p12));
  if (!safes) {
    return false;
  }
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    const int type = OBJ_obj2nid(safe->type);
    if (type == NID_pkcs7_data) {
      Pkcs12BagsPtr bags(PKCS12_unpack_p7data(safe));
      parts.opened = parts.opened && bags != nullptr;
      parts.all.push_back({std::move(bags), false});
    } else if (type == NID_pkcs7_encrypted) {
      Pkcs12BagsPtr bags(PKCS12_unpack_p7encdata(safe, pass, -1));
      if (!bags) {
        parts.opened = false;
        continue;
      }
      parts.all.push_back({std::move(bags), true});
    }
  }
  return true;
}

// The key (the first one) and the certificates of the bags, nested bags included; false when
// one of them cannot be read.
bool ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass,
              kz4::openssl::EvpPkeyPtr& key, std::vector<kz4::openssl::X509Ptr>& certificates) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        if (!key) {
          key = PrivateKeyDecoder::FromPrivateKeyInfo(PKCS12_SAFEBAG_get0_p8inf(bag));
          if (!key) {
            return false;
          }
        }
        break;
      case NID_pkcs8ShroudedKeyBag:
        if (!key) {
          const kz4::openssl::Pkcs8InfoPtr info(PKCS12_decrypt_skey(bag, pass, -1));
          key = PrivateKeyDecoder::FromPrivateKeyInfo(info.get());
          if (!key) {
            return false;
          }
        }
        break;
      case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          kz4::openssl::X509Ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
          if (!certificate) {
            return false;
          }
          certificates.push_back(std::move(certificate));
        }
        break;
      case NID_safeContentsBag:
        if (!ReadBags(PKCS12_SAFEBAG_get0_safes(bag), pass, key, certificates)) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

PfxResult PfxImport::Read(std::span<const uint8_t> pfx, std::string& password, PfxContents* out) {
  const kz4::openssl::SecretWiper wiper(password);
  LoadProviders();
  const unsigned char* p = pfx.data();
  kz4::openssl::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  if (!p12 || p != pfx.data() + pfx.size()) {
    ERR_clear_error();
    return PfxResult::Malformed;
  }
  const uint64_t maxIterations = PfxMaxIterations();
  if (!PfxIterationsWithinLimit(p12.get(), maxIterations)) {
    return PfxResult::TooManyIterations;
  }
  const char* pass = password.c_str();
  if (PKCS12_mac_present(p12.get()) &&
      PKCS12_verify_mac(p12.get(), pass, static_cast<int>(password.size())) != 1) {
    // A file made without any password has its MAC under the absent password, not "".
    if (!password.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
      ERR_clear_error();
      return PfxResult::WrongPassword;
    }
    pass = nullptr;
  }
  // The MAC is checked: the parts are opened here, each once, instead of by PKCS12_parse, which
  // would check the MAC again and open the encrypted parts a second time.
  PfxParts parts;
  if (!OpenParts(p12.get(), pass, parts)) {
    ERR_clear_error();
    return PfxResult::WrongPassword;
  }
  for (const PfxPart& part : parts.all) {
    if (part.encrypted && !PfxSafeBagsWithinLimit(part.bags.get(), maxIterations)) {
      return PfxResult::TooManyIterations;
    }
  }
  if (!parts.opened) {
    ERR_clear_error();
    return PfxResult::WrongPassword;
  }
  kz4::openssl::EvpPkeyPtr key;
  std::vector<kz4::openssl::X509Ptr> certificates;
  for (const PfxPart& part : parts.all) {
    if (part.bags == nullptr || !ReadBags(part.bags.get(), pass, key, certificates)) {
      ERR_clear_error();
      return PfxResult::WrongPassword;
    }
  }
  // The certificate is the first one that belongs to the key; the others follow in order.
  kz4::openssl::X509Ptr cert;
  std::vector<kz4::openssl::X509Ptr> rest;
  for (kz4::openssl::X509Ptr& candidate : certificates) {
    if (key && !cert && X509_check_private_key(candidate.get(), key.get()) == 1) {
      cert = std::move(candidate);
    } else {
      rest.push_back(std::move(candidate));
    }
  }
  ERR_clear_error();
  if (!key || !cert) {
    return PfxResult::NoKey;
  }
  PfxContents contents;
  contents.certificate = CertContext::FromX509(cert.get());
  contents.key = std::move(key);
  if (!contents.certificate) {
    return PfxResult::Malformed;
  }
  for (const kz4::openssl::X509Ptr& other : rest) {
    if (auto context = CertContext::FromX509(other.get())) {
      contents.others.push_back(std::move(context));
    }
  }
  if (out != nullptr) {
    *out = std::move(contents);
  }
  return PfxResult::Ok;
}

PfxResult PfxImport::ImportIntoMyStore(std::span<const uint8_t> pfx, std::string& password,
                                       PfxContents* out) {
  PfxContents contents;
  const PfxResult read = Read(pfx, password, &contents);
  if (read != PfxResult::Ok) {
    return read;
  }
  const PfxResult saved = SaveIntoMyStore(contents);
  if (saved == PfxResult::Ok && out != nullptr) {
    *out = std::move(contents);
  }
  return saved;
}

PfxResult PfxImport::SaveIntoMyStore(PfxContents& contents) {
  if (!contents.certificate || !contents.key) {
    return PfxResult::NoKey;
  }
  const auto my = FolderStore::Open("MY");
  const auto ca = FolderStore::Open("CA");
  contents.keyContainer = KeyStore::NewContainerName();
  if (!my || !ca || contents.keyContainer.empty() ||
      !KeyStore::Save(contents.keyContainer, contents.key.get())) {
    return PfxResult::StoreError;
  }
  CertContextPtr stored;
  const StoreResult added = my->AddCertificate(contents.certificate, &stored);
  // Read before it is replaced: a certificate imported again must not leave its old key behind.
  const std::optional<std::string> previous =
      added == StoreResult::AlreadyPresent && stored
          ? my->GetProperty(*stored, CertProperty::KeyContainer)
          : std::nullopt;
  if ((added != StoreResult::Ok && added != StoreResult::AlreadyPresent) ||
      my->SetProperty(*contents.certificate, CertProperty::KeyContainer, contents.keyContainer) !=
          StoreResult::Ok) {
    KeyStore::Remove(contents.keyContainer);
    return PfxResult::StoreError;
  }
  if (previous && *previous != contents.keyContainer) {
    KeyStore::Remove(*previous);
  }
  for (const CertContextPtr& other : contents.others) {
    ca->AddCertificate(other, nullptr);
  }
  return PfxResult::Ok;
}

bool PfxImport::PairWithKey(std::vector<CertContextPtr> certificates, PfxContents& contents) {
  for (CertContextPtr& cert : certificates) {
    if (contents.key && !contents.certificate &&
        X509_check_private_key(cert->Certificate(), contents.key.get()) == 1) {
      contents.certificate = std::move(cert);
    } else {
      contents.others.push_back(std::move(cert));
    }
  }
  ERR_clear_error();
  return contents.certificate != nullptr;
}

}  // namespace kz4::certstore
