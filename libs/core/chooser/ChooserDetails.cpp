// CertificateChooser: the texts of the detail list and the issuer search behind its "Wystawca"
// row. Everything here runs on the detail worker.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>

#include "CertificateChooser.h"
#include "CertificateTimes.h"
#include "FolderStore.h"
#include "LocalTimeText.h"
#include "NameStrings.h"

namespace kz4::core {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;

std::string CertificateChooser::ReverseNameParts(const std::string& name) {
  std::string out;
  std::string rest = name;
  for (size_t comma = rest.rfind(','); comma != std::string::npos; comma = rest.rfind(',')) {
    const std::string part = rest.substr(comma);
    if (part.size() > 2) {
      // The first part written loses its ", "; later ones keep it as their separator.
      out += out.empty() ? part.substr(2) : part;
    }
    rest.resize(comma);
  }
  if (!out.empty()) {
    out += ", ";
  }
  out += rest;
  return out;
}

std::string CertificateChooser::FormatName(const CertContext* cert) {
  if (cert == nullptr) {
    return {};
  }
  return ReverseNameParts(kz4::certstore::SubjectX500Name(*cert));
}

std::string CertificateChooser::FormatHash(int which, const CertContext* cert) {
  const EVP_MD* md = which == 0 ? EVP_md5() : which == 1 ? EVP_sha1() : nullptr;
  if (cert == nullptr || md == nullptr) {
    return {};
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert->Certificate(), md, hash, &length) != 1) {
    ERR_clear_error();
    return {};
  }
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof(digits), "%.2X ", hash[i]);
    text += digits;
  }
  return text;
}

std::string CertificateChooser::ValidityText(const CertContext& cert, bool start) {
  return kz4::certstore::LocalTimeText(start ? X509_get0_notBefore(cert.Certificate())
                                           : X509_get0_notAfter(cert.Certificate()));
}

namespace {

// The first certificate of the store whose key verifies `cert`'s signature; stops early when
// the window sends a new command or asks the worker to stop.
CertContextPtr SearchStore(const char* storeName, const CertContext& cert,
                           const std::atomic<int32_t>& command) {
  const auto store = kz4::certstore::FolderStore::Open(storeName);
  if (!store) {
    return nullptr;
  }
  for (const auto& candidate : store->Snapshot().Certificates()) {
    if (command.load() != kChooserIdle) {
      return nullptr;
    }
    EVP_PKEY* key = X509_get0_pubkey(candidate->Certificate());
    const bool verified = key != nullptr && X509_verify(cert.Certificate(), key) == 1;
    ERR_clear_error();
    if (verified) {
      return candidate;
    }
  }
  return nullptr;
}

}  // namespace

CertContextPtr CertificateChooser::FindIssuerCertificate(const CertContext* cert,
                                                         const std::atomic<int32_t>& command) {
  if (cert == nullptr) {
    return nullptr;
  }
  CertContextPtr found = SearchStore("CA", *cert, command);
  if (!found && command.load() != kChooserStop) {
    found = SearchStore("ROOT", *cert, command);
  }
  if (!found || command.load() != kChooserIdle) {
    return nullptr;
  }
  // A context of its own, independent of the store it was found in.
  return CertContext::FromDer(found->Der());
}

}  // namespace kz4::core
