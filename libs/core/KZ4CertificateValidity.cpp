// KZ4Certificate: validity of the held certificate at a time, along its issuer chain, with the
// CRLs of the current user's "CA" store.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "CertContext.h"
#include "CertificateChecks.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4LogFile.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::core::TimeValidity;

constexpr int kNoWalkUp = 0x1;
constexpr int kNoCrlRequired = 0x10;
constexpr int kIgnoreValidityPeriods = 0x100;
// A chain this long has looped (cross-certified CAs in "CA"); it has no anchor.
constexpr int kMaxChainLevels = 32;

bool InCallerList(const CertContext& cert,
                  const std::vector<std::vector<unsigned char>>* callerList) {
  return callerList != nullptr &&
         std::any_of(callerList->begin(), callerList->end(),
                     [&](const std::vector<unsigned char>& der) { return der == cert.Der(); });
}

// The issuer from "CA" among the certificates that are not self-issued (a root there is not
// trusted as one).
CertContextPtr IssuerInCa(KZ4Certificate& self, const FolderStore& ca, const CertContext& cert) {
  for (const CertContextPtr& candidate : ca.Snapshot().Certificates()) {
    if (!kz4::core::IsSelfIssued(*candidate) &&
        self.VerifyClientCertificate(&cert, candidate.get())) {
      return candidate;
    }
  }
  return nullptr;
}

// The issuer from "CA", else from the carried set.
CertContextPtr IssuerFromCa(KZ4Certificate& self, const FolderStore& ca, const CertContext& cert) {
  CertContextPtr issuer = IssuerInCa(self, ca, cert);
  return issuer ? issuer : self.FindIssuerCertificate(nullptr, &cert);
}

// Whether the chain from `walking`, an issuer taken from "CA", up ends in an anchor: a
// certificate of "ROOT" or one the library carries. Walked without judging the levels, for a check of one level
// only; a root found only in "CA" anchors nothing.
bool ReachesAnchor(KZ4Certificate& self, const FolderStore& ca, CertContextPtr walking,
                   int depth) {
  const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
  for (; walking && depth < kMaxChainLevels; ++depth) {
    if (self.FindIssuerCertificate(root.get(), walking.get())) {
      return true;
    }
    walking = IssuerInCa(self, ca, *walking);
  }
  return false;
}

}  // namespace

bool KZ4Certificate::IsValid(const kz4::win::FileTime* time,
                             const std::vector<std::vector<unsigned char>>* callerList, int flags,
                             int* steps, int tslMode) try {
  if (steps != nullptr) {
    *steps = 0;
  }
  if (!m_certContext) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "IsValid", __LINE__, "invalid argument");
    return false;
  }
  const kz4::win::FileTime when = time != nullptr ? *time : kz4::win::CurrentFileTime();
  if (!CheckCertificate(when, m_certContext, nullptr, callerList, flags, steps, tslMode, 0)) {
    return false;
  }
  bool qualified = tslMode > 0;
  if (!qualified) {
    qualified = isQualified(0);
  }
  m_error.SetLastError(qualified ? KZ4ER_CERTIFICATE_QUALIFIED : KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::IsValid", false);
}

bool KZ4Certificate::CheckCertificate(const kz4::win::FileTime& time, const CertContextPtr& cert,
                                      FolderStore* caStore,
                                      const std::vector<std::vector<unsigned char>>* callerList,
                                      int flags, int* steps, int tslMode, int depth) {
  if (steps != nullptr) {
    ++*steps;
  }
  const bool checkPeriods = (flags & kIgnoreValidityPeriods) == 0;
  if (checkPeriods) {
    switch (kz4::core::CheckTimeValidity(*cert, time)) {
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

  CertContextPtr issuer;
  bool rootSearched = false;
  std::string tslWhy;
  if (tslMode != 0) {
    issuer = CheckTsl(cert.get(), tslMode, &tslWhy);
  } else {
    issuer = IssuerFromCa(*this, *caStore, *cert);
    if (!issuer) {
      rootSearched = true;
      const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
      issuer = FindIssuerCertificate(root.get(), cert.get());
    }
  }
  const bool selfIssued = issuer && kz4::core::SameIssuerName(*cert, *issuer);
  // Judging one level does not make its issuer from "CA" an anchor.
  if (issuer && tslMode == 0 && !rootSearched && !selfIssued && (flags & kNoWalkUp) != 0 &&
      !ReachesAnchor(*this, *caStore, issuer, depth + 1)) {
    issuer.reset();
  }
  const bool excused = InCallerList(*cert, callerList);
  kz4::core::CrlScan crls;
  if (issuer) {
    crls = kz4::core::ScanCrls(caStore->Snapshot(), *cert, *issuer, time);
  }
  if ((flags & kNoCrlRequired) != 0) {
    crls.validCrlFound = true;
  }

  // An issuer from "Root" ends the walk; its own period still counts.
  uint32_t rootIssuerCode = KZ4ER_OK;
  if (rootSearched && issuer && checkPeriods) {
    switch (kz4::core::CheckTimeValidity(*issuer, time)) {
      case TimeValidity::NotYetValid:
        rootIssuerCode = KZ4ER_CERTIFICATE_NOT_VALID_YET;
        Fail(rootIssuerCode, "CheckCertificate", __LINE__, "Issuer certyficate not valid yet");
        break;
      case TimeValidity::Expired:
        rootIssuerCode = KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED;
        Fail(rootIssuerCode, "CheckCertificate", __LINE__, "Issuer certyficate not valid exprired");
        break;
      case TimeValidity::Valid:
        break;
    }
  }

  if (!issuer || depth + 1 >= kMaxChainLevels) {
    const std::string text = tslWhy.empty()
                                 ? std::string("No issuer certyficate")
                                 : "No issuer certyficate, trusted list not believed: " + tslWhy;
    Fail(KZ4ER_NO_ISSUER_CERTIFICATE, "CheckCertificate", __LINE__, text.c_str());
    return false;
  }
  if (!crls.validCrlFound && !excused) {
    Fail(KZ4ER_NO_VALID_CRL, "CheckCertificate", __LINE__, "No valid CRL of the issuer");
    return false;
  }
  if (crls.revoked) {
    Fail(KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "CheckCertificate", __LINE__,
         "Certyficate not valid revoked");
    return false;
  }
  if (crls.onHold) {
    Fail(KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, "CheckCertificate", __LINE__,
         "Certyficate not valid onhold");
    return false;
  }
  if (!rootSearched && !selfIssued && (flags & kNoWalkUp) == 0) {
    return CheckCertificate(time, issuer, caStore, callerList, flags, steps, tslMode, depth + 1);
  }
  if (rootIssuerCode != KZ4ER_OK) {
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

bool KZ4Certificate::IsValid2(const kz4::win::FileTime* time) try {
  Log("IsValid called");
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
  }
  CertContextPtr issuer = IssuerFromCa(*this, *ca, *m_certContext);
  if (!issuer) {
    const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
    if (root && m_logFile != nullptr) {
      m_logFile->DumpStore(&root->Snapshot(), "Root");
    }
    issuer = FindIssuerCertificate(root.get());
  } else if (!ReachesAnchor(*this, *ca, issuer, 1)) {
    // Judging one level does not make its issuer from "CA" an anchor.
    issuer.reset();
  }
  kz4::core::CrlScan crls;
  if (issuer) {
    if (m_logFile != nullptr) {
      for (const kz4::certstore::CrlContextPtr& crl : ca->Snapshot().Crls()) {
        m_logFile->DumpCryptoObject(crl.get());
      }
    }
    crls = kz4::core::ScanCrls(ca->Snapshot(), *m_certContext, *issuer, when);
  }
  if (!issuer) {
    Log("Issuer certificate not found");
    m_error.SetLastError(KZ4ER_NO_ISSUER_CERTIFICATE, "No issuer certificate in CA/ROOT store");
    return false;
  }
  if (!crls.validCrlFound) {
    Log("Issuer CRL not found");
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
  m_error.SetLastError(isQualified(0) ? KZ4ER_CERTIFICATE_QUALIFIED : KZ4ER_OK, nullptr);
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
