// KZ4Certificate: the qualified judgement (with the trusted list of a mode or the qualified CA
// certificates carried by the library), and issuer searches that use the carried certificates.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "BoundaryGuard.h"
#include "CarriedResources.h"
#include "CertContext.h"
#include "FolderStore.h"
#include "GlobalHeap.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4LogFile.h"
#include "QualifiedJudgement.h"
#include "TrustedListService.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::core::CarriedResources;

// In JudgeQualified this text serves both as the error description and as the reason in the
// verdict.
constexpr char kNoResources[] = "Unable to load qualified certificates";

}  // namespace

bool KZ4Certificate::isQualified(int mode) try {
  // A mode other than 1 or 2 becomes 0, so mode 7, for example, is judged by the carried CAs and
  // reads no trusted list.
  return JudgeQualified(mode == 1 || mode == 2 ? mode : 0, std::time(nullptr)).qualified;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::isQualified", false);
}

// Takes one of two routes to an issuer: the trusted lists for a nonzero mode, the carried CAs for
// mode 0. The lists are not backed by the carried CAs, so a nonzero mode that finds no issuer ends
// in refusal. On both routes DecideQualified has the last word once an issuer is known.
kz4::core::QualifiedVerdict KZ4Certificate::JudgeQualified(int mode, std::time_t at,
                                                           kz4::core::QualifiedPurpose purpose) try {
  using kz4::core::QualifiedReason;
  if (!m_certContext) {
    return {false, QualifiedReason::kNoCertificate, "no certificate"};
  }
  kz4::core::ServiceVerdict service;
  if (mode != 0) {
    std::string why;
    // CheckTsl fills service only when it returns an issuer. It fills why only when it got no
    // believed list text, which is how the two refusal texts are told apart.
    if (!CheckTsl(m_certContext.get(), mode, at, &service, &why)) {
      return {false, QualifiedReason::kNoQualifiedIssuer,
              why.empty() ? "no trusted list names the issuer" : "trusted list not believed: " + why};
    }
    return kz4::core::DecideQualified(m_certContext->Certificate(), service,
                                      kz4::core::ServiceSource::kTrustedList, std::time(nullptr),
                                      purpose);
  }
  const std::optional<CarriedResources> carried = CarriedResources::Find();
  if (!carried) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kNoResources);
    return {false, QualifiedReason::kNoQualifiedIssuer, kNoResources};
  }
  // The carried qualified CAs stand for granted CA/QC services without qualifiers; the root
  // carried at 5032 completes chains but does not make a certificate qualified.
  for (int id = kz4::core::kFirstCarriedResource; id <= kz4::core::kLastQualifiedResource; ++id) {
    const CertContextPtr ca = carried->Certificate(id);
    // The first carried CA that verifies the certificate settles the result: whatever
    // DecideQualified answers is returned, and no later CA is tried.
    if (ca && VerifyClientCertificate(ca.get())) {
      // No list was read on this route, so the standing is set by hand and the other fields keep
      // their defaults.
      service.standing = kz4::core::ServiceStanding::kQualifiedCa;
      return kz4::core::DecideQualified(m_certContext->Certificate(), service,
                                        kz4::core::ServiceSource::kCarried, std::time(nullptr),
                                        purpose);
    }
  }
  return {false, QualifiedReason::kNoQualifiedIssuer, "no carried qualified CA issued it"};
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::JudgeQualified",
                            kz4::core::QualifiedVerdict{});
}

// Searches the store first, then the carried certificates; a null store means only the carried
// ones. Finding no issuer gives null without setting an error, while missing carried resources do
// set one.
CertContextPtr KZ4Certificate::FindIssuerCertificate(const FolderStore* store,
                                                     const CertContext* cert) try {
  if (cert == nullptr) {
    return nullptr;
  }
  if (store != nullptr) {
    for (const CertContextPtr& candidate : store->Snapshot().Certificates()) {
      // The dump comes before the test, so the log also shows the candidates that were rejected.
      if (m_logFile != nullptr) {
        m_logFile->DumpCryptoObject(candidate.get());
      }
      if (VerifyClientCertificate(cert, candidate.get())) {
        return candidate;
      }
    }
  }
  const std::optional<CarriedResources> carried = CarriedResources::Find();
  if (!carried) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kNoResources);
    return nullptr;
  }
  // Here the carried root counts too, since any issuer will do, whereas JudgeQualified stops at
  // the last qualified CA.
  for (int id = kz4::core::kFirstCarriedResource; id <= kz4::core::kCarriedRootResource; ++id) {
    const CertContextPtr ca = carried->Certificate(id);
    if (ca && VerifyClientCertificate(cert, ca.get())) {
      return ca;
    }
  }
  return nullptr;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::FindIssuerCertificate", CertContextPtr());
}

// With no certificate held, a null pointer is passed on and the other overload answers null.
CertContextPtr KZ4Certificate::FindIssuerCertificate(const FolderStore* store) try {
  return FindIssuerCertificate(store, m_certContext.get());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::FindIssuerCertificate", CertContextPtr());
}

// Replaces the held certificate with its issuer, one step up per call. FindIssuerCertificate falls
// back to the carried certificates on each pass, so a carried CA can be chosen during the "ROOT"
// pass, before "CA" is even opened.
bool KZ4Certificate::ChangeCertificateToIssuer() try {
  CertContextPtr issuer;
  for (const char* name : {"ROOT", "CA"}) {
    const std::unique_ptr<FolderStore> store = FolderStore::Open(name);
    // A store that does not open ends the call, even if the other one or the carried certificates
    // could supply the issuer.
    if (!store) {
      m_error.SetLastError(KZ4ER_STORE_NOT_OPENED, nullptr);
      return false;
    }
    issuer = FindIssuerCertificate(store.get());
    if (issuer) {
      break;
    }
  }
  if (!issuer) {
    return false;
  }
  // Copied first: SetCertificate replaces the held certificate the issuer was found for.
  const std::vector<uint8_t> der = issuer->Der();
  return SetCertificate(der.data(), static_cast<uint32_t>(der.size()));
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::ChangeCertificateToIssuer", false);
}

// Finds a carried certificate by its SHA-1 thumbprint and returns its DER in a block that this
// object keeps in m_foundCertificate. The caller may use the block only until the next call. The
// length is written only when a certificate is returned.
unsigned char* KZ4Certificate::FindCertificate(std::vector<unsigned char> thumbprint,
                                               int& length) try {
  // This comes before the size check, so even a call with a thumbprint of the wrong size gives up
  // the earlier block.
  m_foundCertificate = kz4::win::GlobalFree(m_foundCertificate);
  // A SHA-1 digest has 20 bytes. The check also bounds the comparison below, which reads as many
  // digest bytes as the thumbprint has.
  if (thumbprint.size() != SHA_DIGEST_LENGTH) {
    return nullptr;
  }
  const std::optional<CarriedResources> carried = CarriedResources::Find();
  if (!carried) {
    return nullptr;
  }
  for (int id = kz4::core::kFirstCarriedResource; id <= kz4::core::kCarriedRootResource; ++id) {
    const CertContextPtr cert = carried->Certificate(id);
    if (!cert) {
      continue;
    }
    unsigned char digest[SHA_DIGEST_LENGTH];
    unsigned int digestLength = 0;
    // A digest that cannot be computed is treated like a mismatch, and the search goes on with the
    // next id.
    if (X509_digest(cert->Certificate(), EVP_sha1(), digest, &digestLength) != 1 ||
        digestLength != SHA_DIGEST_LENGTH ||
        !std::equal(thumbprint.begin(), thumbprint.end(), digest)) {
      continue;
    }
    // The block is one byte larger than the certificate, and length leaves that byte out: 900
    // bytes of DER take a block of 901 and report 900.
    auto* block = static_cast<unsigned char*>(kz4::win::GlobalAlloc(cert->Der().size() + 1));
    if (block == nullptr) {
      return nullptr;
    }
    std::memcpy(block, cert->Der().data(), cert->Der().size());
    m_foundCertificate = block;
    length = static_cast<int>(cert->Der().size());
    return block;
  }
  return nullptr;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::FindCertificate",
                            static_cast<unsigned char*>(nullptr));
}
