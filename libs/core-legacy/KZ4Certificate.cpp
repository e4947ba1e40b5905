/*
 * Holds one certificate and judges it by climbing from it to its issuers. IsValid starts
 * CheckCertificate, which handles one level: period, issuer search in "CA" and then "ROOT", CRLs,
 * and then either the end of the climb or a call of itself with the issuer as the next
 * certificate. The list walked grows by one certificate a level and serves both the loop test and
 * the final path check. Failures in the climb go through Fail into m_error, and a chain that
 * passes is then put to isQualified, which decides only the success code.
 */
#include "KZ4Certificate.h"

#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "Base64.h"
#include "CarriedResources.h"
#include "CertificateChecks.h"
#include "CertificatePath.h"
#include "FolderStore.h"
#include "KZ4ErrorCodes.h"
#include "KZ4LogFile.h"
#include "QualifiedJudgement.h"

namespace kz4::legacy {
namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::core::TimeValidity;

// Resource ids of the carried CA certificates, both ends included: isQualified tries 5001, 5002,
// 5003 and 5004 in that order.
constexpr int kFirstQualified = 5001;
constexpr int kLastQualified = 5004;

// Tests the signature alone: names, periods and the right to issue are not looked at here, which
// is why CheckCertificate ends with PathEndingAt. The key is borrowed from the issuer and must not
// be freed. X509_verify can return a negative value on error, so only 1 counts as signed.
bool SignedBy(const CertContext& cert, const CertContext& issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer.Certificate());
  return key != nullptr && X509_verify(cert.Certificate(), key) == 1;
}

// The first certificate of the store, in store order, whose key verifies the certificate's
// signature. In "CA" a self-issued certificate is passed over: it anchors nothing there.
CertContextPtr FindIssuer(const FolderStore& store, const CertContext& cert, bool skipSelfIssued,
                          KZ4LogFile* log) {
  for (const CertContextPtr& candidate : store.Snapshot().Certificates()) {
    // Logged before the tests below, so the log also shows the candidates that are passed over, up
    // to the one that matches.
    if (log != nullptr) {
      log->DumpCryptoObject(candidate.get());
    }
    if (skipSelfIssued && kz4::core::IsSelfIssued(*candidate)) {
      continue;
    }
    if (SignedBy(cert, *candidate)) {
      return candidate;
    }
  }
  return nullptr;
}

// Of the store's certificates whose key verifies the certificate (a CA renewed under the same
// name and key has several), the one X.509's path builder takes at the moment when it is offered
// every certificate of "CA" and "ROOT"; without a path through one of them, the first one.
CertContextPtr IssuerAtMoment(const FolderStore& store, const CertContextPtr& cert,
                              const CertContextPtr& first, const FolderStore* root,
                              const kz4::win::FileTime& moment, bool skipSelfIssued) {
  const auto& certificates = store.Snapshot().Certificates();
  // Counts by the same two conditions as FindIssuer, so that first is among the matches whenever
  // there are any. The two must be changed together.
  const size_t matching = std::count_if(certificates.begin(), certificates.end(), [&](const auto& c) {
    return !(skipSelfIssued && kz4::core::IsSelfIssued(*c)) && SignedBy(*cert, *c);
  });
  // With no match first is null, and with one match it is that match, so the path builder is
  // needed only from two upward.
  if (matching < 2) {
    return first;
  }
  const kz4::certstore::PathSources sources{
      .anchorStores = {root != nullptr ? &root->Snapshot() : nullptr},
      .anchors = {},
      .intermediateStores = {&store.Snapshot()},
      .intermediates = {},
      .at = kz4::win::UnixFromFileTime(moment),
  };
  const kz4::certstore::CertificatePath path = kz4::certstore::BuildCertificatePath(cert, sources);
  // chain[0] is the certificate itself and chain[1] its issuer, so a shorter chain names no
  // issuer.
  if (path.chain.size() < 2) {
    return first;
  }
  // The path may run through a certificate that this store does not hold. Only one of the store's
  // own matches is taken: if chain[1] equals the second of two matches, the second replaces first,
  // and if it equals neither, first stays.
  const auto taken = std::find_if(certificates.begin(), certificates.end(), [&](const auto& c) {
    return c->Der() == path.chain[1]->Der() && SignedBy(*cert, *c);
  });
  return taken != certificates.end() ? *taken : first;
}

// An entry excuses only the certificate with exactly the same DER bytes, not others of the same
// name or key. A null list excuses none.
bool InList(const CertContext& cert, const std::vector<std::vector<unsigned char>>* list) {
  return list != nullptr && std::any_of(list->begin(), list->end(), [&](const auto& der) {
           return der.size() == cert.Der().size() && der == cert.Der();
         });
}

}  // namespace

KZ4Certificate::KZ4Certificate() : m_log(nullptr) {}

KZ4Certificate::~KZ4Certificate() = default;

// The log is borrowed: it must outlive its use here, and null turns logging off.
void KZ4Certificate::SetLogFile(KZ4LogFile* log) { m_log = log; }

uint32_t KZ4Certificate::GetLastError() const { return m_error.GetLastError(); }

uint32_t KZ4Certificate::GetLastErrorDescription(uint32_t* size, char* buffer) const {
  return m_error.GetLastErrorDescription(size, buffer);
}

// A failed call drops the certificate held before. The text in m_base64 is left as it was, so it
// belongs only to a certificate set through SetBase64Encoded.
bool KZ4Certificate::SetCertificate(const unsigned char* der, uint32_t length) {
  m_context =
      der != nullptr ? CertContext::FromDer(std::span<const uint8_t>(der, length)) : nullptr;
  return m_context != nullptr;
}

// Null text changes nothing. For other text the result is true whether or not a certificate came
// out of it; IsValid finds that out when it tests m_context.
bool KZ4Certificate::SetBase64Encoded(const char* text) {
  if (text == nullptr) {
    return false;
  }
  m_base64 = text;
  const std::vector<uint8_t> der = kz4::base64::Decode(m_base64);
  m_context = CertContext::FromDer(der);
  return true;
}

bool KZ4Certificate::DuplicateContext(CertContextPtr context) {
  m_context = std::move(context);
  return true;
}

// Returns false in every case, so that a caller can record a failure and leave in one statement.
// The text is copied into the message, so it may be a temporary string.
bool KZ4Certificate::Fail(uint32_t code, const char* member, int line, const char* text) {
  const std::string message =
      "KZ4Certificate::" + std::string(member) + ",line " + std::to_string(line) + " - " + text;
  if (m_log != nullptr) {
    // The message goes in as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    m_log->Log("%s", message.c_str());
  }
  m_error.SetLastError(code, message.c_str());
  return false;
}

bool KZ4Certificate::IsValid(const kz4::win::FileTime* moment,
                             const std::vector<std::vector<unsigned char>>* callerList, int flags,
                             int* steps) try {
  // Reset before the first test, so a call without a certificate reports 0 levels.
  if (steps != nullptr) {
    *steps = 0;
  }
  if (!m_context) {
    return Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "IsValid", __LINE__, "invalid argument");
  }
  // Read once, so that every level of the climb is judged at the same moment.
  const kz4::win::FileTime when = moment != nullptr ? *moment : kz4::win::CurrentFileTime();
  std::vector<CertContextPtr> walked;
  if (!CheckCertificate(when, m_context, nullptr, callerList, flags, steps, walked)) {
    return false;
  }
  const bool qualified = isQualified();
  // Written after isQualified, which may have recorded an error of its own. A certificate that is
  // valid but not qualified still ends with KZ4ER_OK.
  m_error.SetLastError(qualified ? KZ4ER_CERTIFICATE_QUALIFIED : KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "KZ4Certificate::IsValid - internal failure");
  return false;
}

bool KZ4Certificate::CheckCertificate(const kz4::win::FileTime& moment, const CertContextPtr& cert,
                                      FolderStore* store,
                                      const std::vector<std::vector<unsigned char>>* callerList,
                                      int flags, int* steps, std::vector<CertContextPtr>& walked) {
  constexpr const char* kMember = "CheckCertificate";
  // Counted before any test, so the level that fails is included: an expired first certificate
  // leaves 1.
  if (steps != nullptr) {
    ++*steps;
  }
  const bool checkPeriods = (flags & kCheckNoValidityPeriods) == 0;
  if (checkPeriods) {
    switch (kz4::core::CheckTimeValidity(*cert, moment)) {
      case TimeValidity::NotYetValid:
        return Fail(KZ4ER_CERTIFICATE_NOT_VALID_YET, kMember, __LINE__,
                    "Certyficate not valid yet");
      case TimeValidity::Expired:
        return Fail(KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, kMember, __LINE__,
                    "Certyficate not valid expired");
      case TimeValidity::Valid:
        break;
    }
  }
  // Only the first level opens "CA". Deeper levels borrow its pointer, which stays good because
  // they return before this owner goes out of scope.
  std::unique_ptr<FolderStore> ownStore;
  if (store == nullptr) {
    ownStore = FolderStore::Open("CA");
    if (!ownStore) {
      return Fail(KZ4ER_INTERNAL_ERROR, kMember, __LINE__, "Unable to open CA system store");
    }
    store = ownStore.get();
  }
  walked.push_back(cert);

  // A "ROOT" that does not open is no failure by itself: the climb goes on with "CA" alone and
  // fails later if no issuer turns up.
  const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
  CertContextPtr issuer = FindIssuer(*store, *cert, true, m_log);
  issuer = IssuerAtMoment(*store, cert, issuer, root.get(), moment, true);
  bool fromRoot = false;
  // "ROOT" is asked only when "CA" has no issuer. Self-issued certificates count here, so a root
  // can be found as its own issuer.
  if (!issuer && root) {
    issuer = FindIssuer(*root, *cert, false, m_log);
    issuer = IssuerAtMoment(*root, cert, issuer, root.get(), moment, false);
    fromRoot = issuer != nullptr;
  }
  const bool selfIssued = issuer && kz4::core::SameIssuerName(*cert, *issuer);
  const bool excused = InList(*cert, callerList);
  kz4::core::CrlScan crls;
  if (issuer) {
    // CRLs are read from the "CA" store even when the issuer came from "ROOT".
    crls = kz4::core::ScanCrls(store->Snapshot(), *cert, *issuer, moment);
  }
  // This lifts only the need for a CRL. If the scan did find the certificate revoked or on hold,
  // the tests below still refuse it, and the same holds for a certificate in callerList.
  if ((flags & kCheckNoCrlRequired) != 0) {
    crls.validCrlFound = true;
  }
  uint32_t issuerCode = KZ4ER_OK;
  const char* issuerText = nullptr;
  // An issuer from "ROOT" gets no level of its own, so its period is looked at here. The result is
  // kept back until the CRL tests are done: a revoked certificate under an expired root is
  // reported as revoked.
  if (fromRoot && checkPeriods) {
    switch (kz4::core::CheckTimeValidity(*issuer, moment)) {
      case TimeValidity::NotYetValid:
        issuerCode = KZ4ER_CERTIFICATE_NOT_VALID_YET;
        issuerText = "Issuer certyficate not valid yet";
        break;
      case TimeValidity::Expired:
        issuerCode = KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED;
        issuerText = "Issuer certyficate not valid exprired";
        break;
      case TimeValidity::Valid:
        break;
    }
  }
  if (!issuer) {
    return Fail(KZ4ER_NO_ISSUER_CERTIFICATE, kMember, __LINE__, "No issuer certyficate");
  }
  if (!crls.validCrlFound && !excused) {
    return Fail(KZ4ER_NO_VALID_CRL, kMember, __LINE__, "No valid CRL of the issuer");
  }
  if (crls.revoked) {
    return Fail(KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, kMember, __LINE__,
                "Certyficate not valid revoked");
  }
  if (crls.onHold) {
    return Fail(KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, kMember, __LINE__,
                "Certyficate not valid onhold");
  }
  if (fromRoot || selfIssued || (flags & kCheckIssuerLevelOnly) != 0) {
    if (issuerCode != KZ4ER_OK) {
      return Fail(issuerCode, kMember, __LINE__, issuerText);
    }
    // The climb found its issuers by their keys alone: X.509 must let them issue what it walked.
    const kz4::certstore::CertificatePath path = kz4::certstore::PathEndingAt(walked, issuer);
    if (!path.Trusted()) {
      // An issuer found and refused makes the certificate not valid, as the current core judges
      // it; "no issuer" is for a climb that found none.
      const std::string text =
          "Certyficate not valid, " + kz4::certstore::PathFaultText(path, path.faults.front());
      return Fail(KZ4ER_CERTIFICATE_NOT_VALID, kMember, __LINE__, text.c_str());
    }
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return true;
  }
  // The climb has a bound and never visits a certificate twice (cross-signed CAs).
  const bool visited = std::any_of(walked.begin(), walked.end(), [&](const CertContextPtr& seen) {
    return seen->Der() == issuer->Der();
  });
  // With 15 certificates walked the climb may enter a 16th level; if that level does not end the
  // chain, walked holds 16 and the climb fails here.
  if (visited || static_cast<int>(walked.size()) >= kMaxChainSteps) {
    return Fail(KZ4ER_NO_ISSUER_CERTIFICATE, kMember, __LINE__, "No issuer certyficate");
  }
  return CheckCertificate(moment, issuer, store, callerList, flags, steps, walked);
}

bool KZ4Certificate::isQualified() try {
  const std::optional<kz4::core::CarriedResources> carried = kz4::core::CarriedResources::Find();
  if (!carried) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Unable to load qualified certificates");
    return false;
  }
  if (!m_context) {
    return false;
  }
  // The first carried CA whose key verifies the signature decides alone. Later ids are not tried,
  // even when the verdict is that the certificate is not qualified.
  for (int id = kFirstQualified; id <= kLastQualified; ++id) {
    const CertContextPtr ca = carried->Certificate(id);
    if (ca && SignedBy(*m_context, *ca)) {
      // The core's one judgement, the carried CA standing for a granted CA/QC service.
      kz4::core::ServiceVerdict service;
      service.standing = kz4::core::ServiceStanding::kQualifiedCa;
      return kz4::core::DecideQualified(m_context->Certificate(), service,
                                        kz4::core::ServiceSource::kCarried, std::time(nullptr),
                                        kz4::core::QualifiedPurpose::kSignature)
          .qualified;
    }
  }
  // An exception counts as not qualified and does not reach IsValid, whose true result then
  // stands.
  return false;
} catch (...) {
  return false;
}

}  // namespace kz4::legacy
