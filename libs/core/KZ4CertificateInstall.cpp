// KZ4Certificate: installing certificates and CRLs into the current user's "CA" store.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "AddressReader.h"
#include "Base64.h"
#include "BoundaryGuard.h"
#include "CarriedResources.h"
#include "CertContext.h"
#include "CertificateArmour.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4File.h"
#include "OpenSslOutput.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::CrlContext;
using kz4::certstore::CrlContextPtr;
using kz4::certstore::FolderStore;
using kz4::certstore::StoreResult;

constexpr uint32_t kModeText = 0x1;
constexpr uint32_t kModeNewer = 0x2;

// A failure's code and description (null: the code alone).
struct Failure {
  uint32_t code;
  const char* text;
};

// The bytes the source names: the text itself, a "file:///" file or an "http://" download.
// Any other location gives no bytes.
std::optional<Failure> ReadSource(uint32_t mode, const char* source, std::vector<uint8_t>& out) {
  out.clear();
  if (source == nullptr) {
    return std::nullopt;
  }
  const std::string_view text(source);
  if ((mode & kModeText) != 0) {
    out.assign(text.begin(), text.end());
    return std::nullopt;
  }
  KZ4File file;
  constexpr kz4::address::Rule kSourceAddresses{kz4::address::WebLetters::kAnyCase, 8, true, true,
                                                false, kz4::address::FileBound::kWholeFile};
  const std::optional<kz4::address::Address> named =
      kz4::address::Recognise(text, kSourceAddresses);
  if (named && named->scheme == kz4::address::Scheme::kFile) {
    const std::optional<std::string> path = named->target;
    std::error_code ec;
    if (!path || !std::filesystem::is_regular_file(*path, ec)) {
      return Failure{KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4certificate-1.95"};
    }
    if (std::filesystem::file_size(*path, ec) == 0 && !ec) {
      return std::nullopt;  // an empty file reads as no bytes
    }
    std::vector<unsigned char> bytes;
    const int32_t result = file.GetFileViaPath(path->c_str(), bytes);
    if (result == -1) {
      return Failure{KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4certificate-1.95"};
    }
    if (result < 0) {
      return Failure{KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4certificate-1.110"};
    }
    out.assign(bytes.begin(), bytes.end());
    return std::nullopt;
  }
  if (named && named->scheme == kz4::address::Scheme::kHttp) {
    // One download: a second request could be answered with another list than the one measured.
    std::vector<unsigned char> bytes;
    if (!file.GetFileViaHttp(source, bytes)) {
      return Failure{KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4certificate-1.125"};
    }
    out.assign(bytes.begin(), bytes.end());
  }
  return std::nullopt;
}

// DER first for a location, then the bytes as base64 text with or without armour. `fromDer` is
// CertContext::FromDer or CrlContext::FromDer.
template <typename Object>
std::optional<Failure> DecodeObject(
    uint32_t mode, const std::vector<uint8_t>& bytes,
    std::shared_ptr<const Object> (*fromDer)(std::span<const uint8_t>),
    std::shared_ptr<const Object>& out) {
  out = nullptr;
  if ((mode & kModeText) == 0 && !bytes.empty()) {
    out = fromDer(bytes);
    if (out) {
      return std::nullopt;
    }
  }
  // The text ends at its first NUL, as a C string does.
  std::string text(bytes.begin(), bytes.end());
  text.resize(std::strlen(text.c_str()));
  const std::optional<std::string> body = kz4::core::RemoveArmour(text);
  if (!body) {
    return Failure{KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.162"};
  }
  // Characters outside the base64 alphabet are skipped, so decoding itself never fails.
  const std::vector<uint8_t> der = kz4::base64::Decode(*body);
  if (!der.empty()) {
    out = fromDer(der);
  }
  if (!out) {
    return Failure{KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.181"};
  }
  return std::nullopt;
}

// Reads the source and decodes the object from it. `whenEmpty`, when given, is the failure for a
// source that gave no bytes.
template <typename Object>
std::optional<Failure> ReadObject(uint32_t mode, const char* source,
                                  std::optional<Failure> whenEmpty,
                                  std::shared_ptr<const Object>& out) {
  std::vector<uint8_t> bytes;
  if (const std::optional<Failure> failure = ReadSource(mode, source, bytes)) {
    return failure;
  }
  if (whenEmpty && bytes.empty()) {
    return whenEmpty;
  }
  return DecodeObject<Object>(mode, bytes, &Object::FromDer, out);
}

// The current user's "CA" store, which receives what is installed; records the failure.
std::unique_ptr<FolderStore> OpenCaStore(KZ4Error& error) {
  std::unique_ptr<FolderStore> store = FolderStore::Open("CA");
  if (!store) {
    error.SetLastError(KZ4ER_INTERNAL_ERROR,
                       "Unable to open CA system store - kz4certificate-1.188");
  }
  return store;
}

std::vector<uint8_t> NameDer(const X509_NAME* name) {
  return kz4::openssl::DerBytes(i2d_X509_NAME, name).value_or(std::vector<uint8_t>());
}

bool CrlVerifies(const CrlContext& crl, EVP_PKEY* key) {
  const bool verified = key != nullptr && X509_CRL_verify(crl.Crl(), key) == 1;
  ERR_clear_error();
  return verified;
}

// The first certificate of "ROOT", then of "CA", then of the carried CA certificates, named as
// the CRL's issuer whose key verifies the CRL's signature. Null when there is none.
CertContextPtr FindCrlIssuer(const CrlContext& crl) {
  const std::vector<uint8_t> issuerName = NameDer(X509_CRL_get_issuer(crl.Crl()));
  for (const char* storeName : {"ROOT", "CA"}) {
    const std::unique_ptr<FolderStore> store = FolderStore::Open(storeName);
    if (!store) {
      continue;
    }
    for (const CertContextPtr& candidate : store->FindBySubject(issuerName)) {
      if (CrlVerifies(crl, X509_get0_pubkey(candidate->Certificate()))) {
        return candidate;
      }
    }
  }
  // The carried certificates end chains as the stores' do, so their lists are believed alike.
  const std::optional<kz4::core::CarriedResources> carried = kz4::core::CarriedResources::Find();
  if (!carried) {
    return nullptr;
  }
  for (int id = kz4::core::kFirstCarriedResource; id <= kz4::core::kCarriedRootResource; ++id) {
    const CertContextPtr candidate = carried->Certificate(id);
    if (candidate &&
        X509_NAME_cmp(X509_get_subject_name(candidate->Certificate()),
                      X509_CRL_get_issuer(crl.Crl())) == 0 &&
        CrlVerifies(crl, X509_get0_pubkey(candidate->Certificate()))) {
      return candidate;
    }
  }
  return nullptr;
}

// Adding with "newer" disposition: refused when a certificate of the same issuer and serial is
// there whose notBefore is not earlier than the new one's; otherwise the new one replaces the
// older ones (RemoveOlderMatches).
bool NewerThanMatches(const FolderStore& store, const CertContext& cert) {
  for (const CertContextPtr& stored : store.Snapshot().Certificates()) {
    if (X509_issuer_and_serial_cmp(stored->Certificate(), cert.Certificate()) != 0) {
      continue;
    }
    if (ASN1_TIME_compare(X509_get0_notBefore(stored->Certificate()),
                          X509_get0_notBefore(cert.Certificate())) >= 0) {
      return false;
    }
  }
  return true;
}

// The certificates of the same issuer and serial that a newer one replaces. One that only the
// read-only part holds stays.
void RemoveOlderMatches(FolderStore& store, const CertContext& newer) {
  const std::vector<CertContextPtr> stored = store.Snapshot().Certificates();
  for (const CertContextPtr& old : stored) {
    if (old->Der() != newer.Der() &&
        X509_issuer_and_serial_cmp(old->Certificate(), newer.Certificate()) == 0) {
      store.DeleteCertificate(*old);
    }
  }
}

}  // namespace

bool KZ4Certificate::InstallCert(uint32_t mode, const char* source) try {
  if (mode > 3) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  CertContextPtr cert;
  if (const auto failure = ReadObject<CertContext>(mode, source, std::nullopt, cert)) {
    m_error.SetLastError(failure->code, failure->text);
    return false;
  }
  const std::unique_ptr<FolderStore> store = OpenCaStore(m_error);
  if (!store) {
    return false;
  }
  if ((mode & kModeNewer) != 0 && !NewerThanMatches(*store, *cert)) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Unable to add to store new certificate");
    return false;
  }
  const StoreResult added = store->AddCertificate(cert, nullptr);
  if (added != StoreResult::Ok && added != StoreResult::AlreadyPresent) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Unable to add to store new certificate");
    return false;
  }
  if ((mode & kModeNewer) != 0) {
    RemoveOlderMatches(*store, *cert);
  }
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::InstallCert", false);
}

bool KZ4Certificate::InstallCRL(uint32_t mode, const char* source) try {
  if (mode > 3) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  CrlContextPtr crl;
  if (const auto failure = ReadObject<CrlContext>(
          mode, source, Failure{KZ4ER_BAD_DATA, "Unable to read crl"}, crl)) {
    m_error.SetLastError(failure->code, failure->text);
    return false;
  }

  // Only a list that its issuer's certificate in our stores has signed is believed.
  CertContextPtr issuer = FindCrlIssuer(*crl);
  if (!issuer) {
    // The issuing CA a signature carries, linked to an anchor, is believed as a stored one is.
    issuer = OfferedCrlIssuer(*crl);
  }
  if (!issuer) {
    m_error.SetLastError(KZ4ER_NO_ISSUER_CERTIFICATE,
                         "Unable to verify CRL signature with issuer certificate");
    return false;
  }

  const std::unique_ptr<FolderStore> store = OpenCaStore(m_error);
  if (!store) {
    return false;
  }
  const StoreResult added = store->AddCrl(crl);
  if (added != StoreResult::Ok && added != StoreResult::AlreadyPresent) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR,
                         "Unable to add to store new CRL - kz4certificate-1.196");
    return false;
  }
  if ((mode & kModeNewer) == 0) {
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return true;
  }

  // Older lists of the same issuer: the same issuer name and a signature that the new list's
  // issuer key verifies. Each is tried once; a list of the read-only part stays.
  const std::vector<CrlContextPtr> crls = store->Snapshot().Crls();
  if (crls.empty()) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Unable to open CRL store - kz4certificate-1.207");
    return false;
  }
  EVP_PKEY* issuerKey = X509_get0_pubkey(issuer->Certificate());
  const ASN1_TIME* newThisUpdate = X509_CRL_get0_lastUpdate(crl->Crl());
  bool readOnly = false;
  bool other = false;
  for (const CrlContextPtr& stored : crls) {
    const ASN1_TIME* thisUpdate = X509_CRL_get0_lastUpdate(stored->Crl());
    const bool older = thisUpdate != nullptr && newThisUpdate != nullptr &&
                       ASN1_TIME_compare(thisUpdate, newThisUpdate) < 0;
    if (!older ||
        X509_NAME_cmp(X509_CRL_get_issuer(stored->Crl()), X509_CRL_get_issuer(crl->Crl())) != 0 ||
        !CrlVerifies(*stored, issuerKey)) {
      continue;
    }
    switch (store->DeleteCrl(*stored)) {
      case StoreResult::Ok:
      case StoreResult::NotFound:  // already gone
        break;
      case StoreResult::ReadOnly:
        readOnly = true;
        break;
      default:
        other = true;
        break;
    }
  }
  if (other) {
    m_error.SetLastError(KZ4ER_CRL_NOT_DELETED,
                         "Unable to delete CRL(no reason)  - kz4certificate-1.264");
    return false;
  }
  if (readOnly) {
    m_error.SetLastError(KZ4ER_CRL_READ_ONLY,
                         "Unable to delete CRL(read-only) - kz4certificate-1.259");
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::InstallCRL", false);
}
