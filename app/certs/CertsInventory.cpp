#include "CertsInventory.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "CertificateTimes.h"
#include "FolderStore.h"
#include "KeyStore.h"
#include "NameStrings.h"
#include "OpenSslOwned.h"
#include "StoreFiles.h"

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::CertProperty;
using kz4::certstore::FolderStore;
using kz4::certstore::StoreResult;

namespace {

CertsOutcome Unopened(const std::string& store) {
  return CertsOutcome::Failure(CertsExit::StoreError, "The store " + store + " cannot be opened.");
}

CertsOutcome NotFound(const std::string& thumbprint, const std::vector<std::string>& stores) {
  std::string names;
  for (const std::string& store : stores) {
    names += (names.empty() ? "" : ", ") + store;
  }
  return CertsOutcome::Failure(CertsExit::NotFound,
                               "No certificate with thumbprint " + thumbprint + " in " + names + ".");
}

void PrintCertificate(const FolderStore& store, const CertContext& cert) {
  X509* x509 = cert.Certificate();
  std::printf("  Subject:    %s\n", kz4::certstore::SubjectX500Name(cert).c_str());
  std::printf("  Issuer:     %s\n", kz4::certstore::IssuerX500Name(cert).c_str());
  std::printf("  Serial:     %s\n", kz4::certstore::SerialNumberText(x509).c_str());
  std::printf("  Valid:      %s to %s (UTC)\n",
              kz4::certstore::UtcTimeText(X509_get0_notBefore(x509)).c_str(),
              kz4::certstore::UtcTimeText(X509_get0_notAfter(x509)).c_str());
  std::printf("  Thumbprint: %s\n", CertsInventory::ThumbprintText(cert.Der()).c_str());
  if (store.Name() == "MY") {
    const bool keyed = kz4::certstore::KeyStore::LoadForCertificate(store, cert) != nullptr;
    std::printf("  Private key: %s\n", keyed ? "yes" : "no");
  }
  if (store.IsReadOnly(cert)) {
    std::printf("  (read-only: from the system's certificates)\n");
  }
  std::printf("\n");
}

void PrintCrl(const kz4::certstore::CrlContext& crl) {
  X509_CRL* list = crl.Crl();
  std::printf("  Revocation list of: %s\n",
              kz4::certstore::X500NameString(X509_CRL_get_issuer(list)).c_str());
  std::printf("  This update: %s, next update: %s (UTC)\n",
              kz4::certstore::UtcTimeText(X509_CRL_get0_lastUpdate(list)).c_str(),
              kz4::certstore::UtcTimeText(X509_CRL_get0_nextUpdate(list)).c_str());
  std::printf("\n");
}

// The key container of the certificate in that store, when no other certificate of the store
// names the same one: the key file may then go with the certificate.
std::optional<std::string> OwnKeyContainer(const FolderStore& store, const CertContext& cert) {
  const auto container = store.GetProperty(cert, CertProperty::KeyContainer);
  if (!container) {
    return std::nullopt;
  }
  for (const CertContextPtr& other : store.Snapshot().Certificates()) {
    if (other->Der() != cert.Der() && store.GetProperty(*other, CertProperty::KeyContainer) == container) {
      return std::nullopt;
    }
  }
  return container;
}

std::optional<std::vector<uint8_t>> Encoded(const CertContext& cert, bool pem) {
  if (!pem) {
    return cert.Der();
  }
  kz4::openssl::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert.Certificate()) != 1) {
    return std::nullopt;
  }
  const char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::vector<uint8_t>(data, data + size);
}

}  // namespace

std::optional<CertsOutcome> CertsInventory::EachHolder(const std::string& thumbprint,
                                                       const std::vector<std::string>& stores,
                                                       const Holder& act) {
  const auto hash = ParseThumbprint(thumbprint);
  if (!hash) {
    return CertsOutcome::Failure(CertsExit::Usage,
                                 "'" + thumbprint + "' is no SHA-1 thumbprint (40 hexadecimal digits).");
  }
  for (const std::string& name : stores) {
    const std::unique_ptr<FolderStore> store = FolderStore::Open(name);
    if (!store) {
      return Unopened(name);
    }
    if (const CertContextPtr cert = store->FindBySha1(*hash)) {
      if (auto outcome = act(*store, cert)) {
        return outcome;
      }
    }
  }
  return std::nullopt;
}

const std::vector<std::string>& CertsInventory::AllStores() {
  static const std::vector<std::string> stores = {"MY", "CA", "ROOT"};
  return stores;
}

std::string CertsInventory::ThumbprintText(const std::vector<uint8_t>& der) {
  const std::string hex = kz4::certstore::Sha1Hex(der);
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 2) {
    text += (i == 0 ? "" : " ") + hex.substr(i, 2);
  }
  return text;
}

std::optional<std::vector<uint8_t>> CertsInventory::ParseThumbprint(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == ':') {
      continue;
    }
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return std::nullopt;
    }
    digits += c;
  }
  if (digits.size() != 40) {
    return std::nullopt;
  }
  std::vector<uint8_t> hash;
  for (size_t i = 0; i < digits.size(); i += 2) {
    hash.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return hash;
}

CertsOutcome CertsInventory::List(const std::vector<std::string>& stores, bool withSystemPart) {
  for (const std::string& name : stores) {
    const std::unique_ptr<FolderStore> store = FolderStore::Open(name);
    if (!store) {
      return Unopened(name);
    }
    std::vector<CertContextPtr> shown;
    size_t hidden = 0;
    for (const CertContextPtr& cert : store->Snapshot().Certificates()) {
      if (withSystemPart || !store->IsReadOnly(*cert)) {
        shown.push_back(cert);
      } else {
        ++hidden;
      }
    }
    const auto& crls = store->Snapshot().Crls();
    std::printf("Store %s: %zu certificate(s), %zu revocation list(s)\n", name.c_str(), shown.size(),
                crls.size());
    if (hidden > 0) {
      std::printf("(and %zu certificate(s) of the system, not listed: 'list --store %s' lists them)\n",
                  hidden, name.c_str());
    }
    std::printf("\n");
    for (const CertContextPtr& cert : shown) {
      PrintCertificate(*store, *cert);
    }
    for (const auto& crl : crls) {
      PrintCrl(*crl);
    }
  }
  return CertsOutcome::Success();
}

CertsOutcome CertsInventory::Remove(const std::string& thumbprint,
                                    const std::vector<std::string>& stores) {
  bool found = false;
  const std::optional<CertsOutcome> failed = EachHolder(
      thumbprint, stores,
      [&](FolderStore& store, const CertContextPtr& cert) -> std::optional<CertsOutcome> {
        found = true;
        const std::optional<std::string> container = OwnKeyContainer(store, *cert);
        const StoreResult removed = store.DeleteCertificate(*cert);
        if (removed == StoreResult::ReadOnly) {
          return CertsOutcome::Failure(CertsExit::StoreError,
                                       "The certificate in " + store.Name() +
                                           " is one of the system's certificates and cannot be removed.");
        }
        if (removed != StoreResult::Ok) {
          return CertsOutcome::Failure(CertsExit::StoreError,
                                       "The certificate could not be removed from " + store.Name() + ".");
        }
        if (container) {
          kz4::certstore::KeyStore::Remove(*container);
        }
        std::printf("Removed from %s%s: %s\n", store.Name().c_str(),
                    container ? " with its private key" : "",
                    kz4::certstore::SubjectX500Name(*cert).c_str());
        return std::nullopt;
      });
  if (failed) {
    return *failed;
  }
  return found ? CertsOutcome::Success() : NotFound(thumbprint, stores);
}

CertsOutcome CertsInventory::Export(const std::string& thumbprint,
                                    const std::vector<std::string>& stores, bool pem,
                                    const std::optional<std::string>& outFile) {
  const std::optional<CertsOutcome> done = EachHolder(
      thumbprint, stores,
      [&](FolderStore& store, const CertContextPtr& cert) -> std::optional<CertsOutcome> {
        const auto bytes = Encoded(*cert, pem);
        if (!bytes) {
          return CertsOutcome::Failure(CertsExit::StoreError, "The certificate could not be encoded.");
        }
        if (!outFile) {
          const bool written =
              std::fwrite(bytes->data(), 1, bytes->size(), stdout) == bytes->size() &&
              std::fflush(stdout) == 0;
          return written ? CertsOutcome::Success()
                         : CertsOutcome::Failure(CertsExit::StoreError,
                                                 "The certificate could not be written.");
        }
        if (!kz4::certstore::ReplaceFile(*outFile, *bytes, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH)) {
          return CertsOutcome::Failure(CertsExit::StoreError, *outFile + ": cannot be written.");
        }
        std::fprintf(stderr, "Exported from %s to %s.\n", store.Name().c_str(), outFile->c_str());
        return CertsOutcome::Success();
      });
  return done ? *done : NotFound(thumbprint, stores);
}
