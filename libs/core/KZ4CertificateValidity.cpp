// KZ4Certificate: validity of the held certificate at a time, along its certification path (or
// the issuers a trusted list gives), with the CRLs of the current user's "CA" store.
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CertificateCheckFlags.h"
#include "BoundaryGuard.h"
#include "CertContext.h"
#include "CertificateChecks.h"
#include "CertificatePath.h"
#include "CertificatePathLevels.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4LogFile.h"
#include "NameStrings.h"
#include "QualifiedJudgement.h"
#include "TrustedListService.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::core::LevelFault;
using kz4::core::LevelFaultKind;
using kz4::core::TimeValidity;
using kz4::core::kCheckIssuerLevelOnly;
using kz4::core::kCheckNoCrlRequired;
using kz4::core::kCheckNoValidityPeriods;

// A chain of listed issuers this long has looped; it has no anchor.
constexpr size_t kMaxChainLevels = 32;

bool InCallerList(const CertContext& cert,
                  const std::vector<std::vector<unsigned char>>* callerList) {
  return callerList != nullptr &&
         std::any_of(callerList->begin(), callerList->end(),
                     [&](const std::vector<unsigned char>& der) { return der == cert.Der(); });
}

}  // namespace

bool KZ4Certificate::IsValid(const kz4::win::FileTime* time,
                             const std::vector<std::vector<unsigned char>>* callerList, int flags,
                             int* steps, int tslMode) try {
  m_refusedIssuer.clear();
  m_unlistedCertificate.clear();
  m_laterRevocation.reset();
  m_refusal = {};
  if (steps != nullptr) {
    *steps = 0;
  }
  if (!m_certContext) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "IsValid", __LINE__, "invalid argument");
    return false;
  }
  const kz4::win::FileTime when = time != nullptr ? *time : kz4::win::CurrentFileTime();
  std::vector<CertContextPtr> walked;
  // In a list mode the service of the certificate's listed issuer, judged at the time, is the
  // one the qualified judgement takes; in mode 0 the carried CA certificates give it.
  kz4::core::ServiceVerdict service;
  const bool checked = tslMode != 0
                           ? CheckListedLevel(when, m_certContext, nullptr, callerList, flags,
                                              steps, tslMode, walked, &service)
                           : CheckCertificate(when, m_certContext, callerList, flags, steps);
  if (!checked) {
    return false;
  }
  const bool qualified =
      tslMode != 0
          ? kz4::core::DecideQualified(m_certContext->Certificate(), service,
                                       kz4::core::ServiceSource::kTrustedList, std::time(nullptr),
                                       kz4::core::QualifiedPurpose::kSignature)
                .qualified
          : JudgeQualified(0, kz4::win::UnixFromFileTime(when)).qualified;
  m_error.SetLastError(qualified ? KZ4ER_CERTIFICATE_QUALIFIED : KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::IsValid", false);
}

bool KZ4Certificate::CheckOwnPeriod(const CertContext& cert, const kz4::win::FileTime& time) {
  switch (kz4::core::CheckTimeValidity(cert, time)) {
    case TimeValidity::NotYetValid:
      Fail(KZ4ER_CERTIFICATE_NOT_VALID_YET, "CheckCertificate", __LINE__,
           "Certyficate not valid yet");
      return false;
    case TimeValidity::Expired:
      Fail(KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "CheckCertificate", __LINE__,
           "Certyficate not valid expired");
      return false;
    case TimeValidity::Valid:
      break;
  }
  return true;
}

bool KZ4Certificate::CheckCertificate(const kz4::win::FileTime& time, const CertContextPtr& cert,
                                      const std::vector<std::vector<unsigned char>>* callerList,
                                      int flags, int* steps) {
  if (steps != nullptr) {
    ++*steps;
  }
  if ((flags & kCheckNoValidityPeriods) == 0 && !CheckOwnPeriod(*cert, time)) {
    return false;
  }
  return CheckStoredPath(time, cert, callerList, flags, steps);
}

bool KZ4Certificate::JudgeRevocation(const CertContext& cert, const CertContext& issuer,
                                     const kz4::certstore::CertStore& crls,
                                     const kz4::win::FileTime& time,
                                     const std::vector<std::vector<unsigned char>>* callerList,
                                     int flags) {
  kz4::core::CrlScan scan = kz4::core::ScanCrls(crls, cert, issuer, time, m_tokenTime);
  if (scan.entry && !scan.revoked && !scan.onHold && m_certContext &&
      cert.Der() == m_certContext->Der()) {
    m_laterRevocation = scan.entry;
  }
  if ((flags & kCheckNoCrlRequired) != 0) {
    scan.validCrlFound = true;
  }
  if (!scan.validCrlFound && !InCallerList(cert, callerList)) {
    m_unlistedCertificate = cert.Der();
    Fail(KZ4ER_NO_VALID_CRL, "CheckCertificate", __LINE__, "No valid CRL of the issuer");
    return false;
  }
  if (scan.revoked) {
    Fail(KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "CheckCertificate", __LINE__,
         "Certyficate not valid revoked");
    return false;
  }
  if (scan.onHold) {
    Fail(KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, "CheckCertificate", __LINE__,
         "Certyficate not valid onhold");
    return false;
  }
  return true;
}

// A trusted list names each level's issuer; the walk ends at a self-issued one.
bool KZ4Certificate::CheckListedLevel(const kz4::win::FileTime& time, const CertContextPtr& cert,
                                      FolderStore* caStore,
                                      const std::vector<std::vector<unsigned char>>* callerList,
                                      int flags, int* steps, int tslMode,
                                      std::vector<CertContextPtr>& walked,
                                      kz4::core::ServiceVerdict* firstService) {
  if (steps != nullptr) {
    ++*steps;
  }
  if ((flags & kCheckNoValidityPeriods) == 0 && !CheckOwnPeriod(*cert, time)) {
    return false;
  }
  std::unique_ptr<FolderStore> ownCa;
  if (caStore == nullptr) {
    ownCa = FolderStore::Open("CA");
    if (!ownCa) {
      Fail(KZ4ER_INTERNAL_ERROR, "CheckCertificate", __LINE__, "Unable to open CA system store");
      return false;
    }
    caStore = ownCa.get();
  }
  std::string why;
  kz4::core::ServiceVerdict service;
  const CertContextPtr issuer =
      CheckTsl(cert.get(), tslMode, kz4::win::UnixFromFileTime(time), &service, &why);
  walked.push_back(cert);
  if (!issuer || walked.size() >= kMaxChainLevels) {
    const std::string text = why.empty()
                                 ? std::string("No issuer certyficate")
                                 : "No issuer certyficate, trusted list not believed: " + why;
    Fail(KZ4ER_NO_ISSUER_CERTIFICATE, "CheckCertificate", __LINE__, text.c_str());
    return false;
  }
  if (walked.size() == 1) {
    *firstService = service;
  }
  if (!ListedIssuerStands(*issuer, service, time, flags) || !ListedIssuerIssues(walked, issuer) ||
      !JudgeRevocation(*cert, *issuer, caStore->Snapshot(), time, callerList, flags)) {
    return false;
  }
  if (!kz4::core::SameIssuerName(*cert, *issuer) && (flags & kCheckIssuerLevelOnly) == 0) {
    return CheckListedLevel(time, issuer, caStore, callerList, flags, steps, tslMode, walked,
                            firstService);
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

bool KZ4Certificate::ListedIssuerStands(const CertContext& issuer,
                                        const kz4::core::ServiceVerdict& service,
                                        const kz4::win::FileTime& time, int flags) {
  if (service.standing == kz4::core::ServiceStanding::kNotGranted) {
    const std::string text = "Certyficate not valid, trusted list: " + service.why;
    Fail(KZ4ER_CERTIFICATE_NOT_VALID, "CheckCertificate", __LINE__, text.c_str());
    return false;
  }
  // With partial chains OpenSSL takes a listed certificate with keyCertSign alone for a CA; the
  // strict X.509 rule wants basicConstraints.
  if (X509_check_ca(issuer.Certificate()) != 1) {
    const std::string text = "No issuer certyficate, " +
                             kz4::certstore::SubjectX500Name(issuer) + ": invalid CA certificate";
    Fail(KZ4ER_NO_ISSUER_CERTIFICATE, "CheckCertificate", __LINE__, text.c_str());
    return false;
  }
  if ((flags & kCheckNoValidityPeriods) != 0) {
    return true;
  }
  const std::optional<kz4::core::PeriodRefusal> refusal =
      kz4::core::IssuerPeriodRefusal(kz4::core::CheckTimeValidity(issuer, time));
  if (refusal) {
    Fail(refusal->code, "CheckCertificate", __LINE__, refusal->text);
    return false;
  }
  return true;
}

// The listed issuer is trusted as listed, yet issues only as a CA would: the walked levels are
// judged by X.509 as a path ending at it, every issuer's CA flag, keyUsage and pathLenConstraint
// on the way. Dates stay each level's own judgement.
bool KZ4Certificate::ListedIssuerIssues(const std::vector<CertContextPtr>& walked,
                                        const CertContextPtr& issuer) {
  const kz4::certstore::CertificatePath path = kz4::certstore::PathEndingAt(walked, issuer);
  if (path.Trusted()) {
    return true;
  }
  const std::string text =
      "No issuer certyficate, " + kz4::certstore::PathFaultText(path, path.faults.front());
  Fail(KZ4ER_NO_ISSUER_CERTIFICATE, "CheckCertificate", __LINE__, text.c_str());
  return false;
}

bool KZ4Certificate::IsValid2(const kz4::win::FileTime* time) try {
  Log("IsValid called");
  m_refusedIssuer.clear();
  m_unlistedCertificate.clear();
  m_refusal = {};
  if (m_logFile != nullptr && m_certContext) {
    m_logFile->DumpCryptoObject(m_certContext.get());
  }
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, "Certificate not found");
    return false;
  }
  const kz4::win::FileTime when = time != nullptr ? *time : kz4::win::CurrentFileTime();
  switch (kz4::core::CheckTimeValidity(*m_certContext, when)) {
    case TimeValidity::NotYetValid:
      m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID_YET, "Certificate not valid yet");
      return false;
    case TimeValidity::Expired:
      m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "Certificate expired");
      return false;
    case TimeValidity::Valid:
      break;
  }
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  if (!ca) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Unable to open CA system store");
    return false;
  }
  if (m_logFile != nullptr) {
    m_logFile->DumpStore(&ca->Snapshot(), "CA");
    if (const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT")) {
      m_logFile->DumpStore(&root->Snapshot(), "Root");
    }
  }
  const kz4::core::PathLevels levels = StoredPath(m_certContext, *ca, when, true, true);
  const LevelFault fault = levels.FaultAt(0, false);
  const CertContextPtr issuer = levels.IssuerAt(0);
  if (fault.kind == LevelFaultKind::kRefused) {
    m_refusedIssuer = fault.refusedIssuer;
    m_refusal = fault.refusal;
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID,
                         ("Certificate not valid, " + fault.reason).c_str());
    return false;
  }
  if (fault.kind != LevelFaultKind::kNone || !issuer) {
    Log("Issuer certificate not found");
    const std::string text = fault.reason.empty()
                                 ? std::string("No issuer certificate in CA/ROOT store")
                                 : "No issuer certificate in CA/ROOT store, " + fault.reason;
    m_error.SetLastError(KZ4ER_NO_ISSUER_CERTIFICATE, text.c_str());
    return false;
  }
  if (m_logFile != nullptr) {
    for (const kz4::certstore::CrlContextPtr& crl : ca->Snapshot().Crls()) {
      m_logFile->DumpCryptoObject(crl.get());
    }
  }
  const kz4::core::CrlScan crls =
      kz4::core::ScanCrls(ca->Snapshot(), *m_certContext, *issuer, when);
  if (!crls.validCrlFound) {
    Log("Issuer CRL not found");
    m_unlistedCertificate = m_certContext->Der();
    m_error.SetLastError(KZ4ER_NO_VALID_CRL, "No valid CRL");
    return false;
  }
  if (crls.revoked) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "Certificate revoked");
    return false;
  }
  if (crls.onHold) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, "Certificate on hold");
    return false;
  }
  switch (levels.FaultAt(0, true).kind) {
    case LevelFaultKind::kIssuerNotYetValid:
      m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID_YET, "Issuer certificate not valid yet");
      return false;
    case LevelFaultKind::kIssuerExpired:
      m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "Issuer certificate expired");
      return false;
    default:
      break;
  }
  const bool qualified = JudgeQualified(0, kz4::win::UnixFromFileTime(when)).qualified;
  m_error.SetLastError(qualified ? KZ4ER_CERTIFICATE_QUALIFIED : KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::IsValid2", false);
}

bool KZ4Certificate::CheckCertAndPath(const kz4::win::FileTime* time,
                                      const kz4::certstore::CertContext* context) try {
  const CertContext* cert = ContextOrHeld(context);
  if (cert == nullptr) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "CheckCertAndPath", __LINE__, "Certyficate not found");
    return false;
  }
  const kz4::win::FileTime when = time != nullptr ? *time : kz4::win::CurrentFileTime();
  switch (kz4::core::CheckTimeValidity(*cert, when)) {
    case TimeValidity::NotYetValid:
      Fail(KZ4ER_CERTIFICATE_NOT_VALID_YET, "CheckCertAndPath", __LINE__,
           "Certyficate not valid yet");
      return false;
    case TimeValidity::Expired:
      Fail(KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "CheckCertAndPath", __LINE__,
           "Certyficate not valid expired");
      return false;
    case TimeValidity::Valid:
      break;
  }
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::CheckCertAndPath", false);
}
