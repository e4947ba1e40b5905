// KZ4Certificate: the certification path of a certificate through the current user's stores,
// built by X.509 path validation, and the revocation judgement of each of its levels with the
// CRLs of "CA".
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "CertificateCheckFlags.h"
#include "CarriedResources.h"
#include "CertContext.h"
#include "CertificateChecks.h"
#include "CertificatePath.h"
#include "CertificatePathLevels.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::core::LevelFault;
using kz4::core::LevelFaultKind;
using kz4::core::PathLevels;
using kz4::core::kCheckIssuerLevelOnly;
using kz4::core::kCheckNoValidityPeriods;


// The CA certificates the library carries: anchors beside "ROOT".
std::vector<CertContextPtr> CarriedAnchors() {
  std::vector<CertContextPtr> anchors;
  const std::optional<kz4::core::CarriedResources> carried = kz4::core::CarriedResources::Find();
  // Without the carried resources the list stays empty, and StoredPath then has only "ROOT" to
  // offer as a source of anchors.
  if (!carried) {
    return anchors;
  }
  // The range is inclusive and takes in the carried root, which the loop in JudgeQualified stops
  // short of. An id that yields no certificate is skipped, so the others still become anchors.
  for (int id = kz4::core::kFirstCarriedResource; id <= kz4::core::kCarriedRootResource; ++id) {
    if (CertContextPtr ca = carried->Certificate(id)) {
      anchors.push_back(std::move(ca));
    }
  }
  return anchors;
}

// Joins the fixed text and the path builder's reason: "No issuer certyficate" with the reason "x"
// gives "No issuer certyficate, x", and with an empty reason the text stands alone without a
// trailing comma.
std::string NoIssuerText(const char* text, const LevelFault& fault) {
  return fault.reason.empty() ? std::string(text) : std::string(text) + ", " + fault.reason;
}

}  // namespace

// Each call replaces the whole earlier offer, and an entry that does not parse as DER is dropped
// without an error. The offered certificates are only candidates: StoredPath passes them as
// intermediates, not as anchors, and OfferedCrlIssuer still demands a path to an anchor.
void KZ4Certificate::OfferIntermediates(
    const std::vector<std::vector<unsigned char>>& certificates) {
  m_offeredIntermediates.clear();
  for (const std::vector<unsigned char>& der : certificates) {
    if (CertContextPtr cert = CertContext::FromDer(der)) {
      m_offeredIntermediates.push_back(std::move(cert));
    }
  }
}

PathLevels KZ4Certificate::StoredPath(const CertContextPtr& cert, const FolderStore& ca,
                                      const kz4::win::FileTime& time, bool checkPeriods,
                                      bool oneLevel) const {
  // A "ROOT" that does not open does not end the search: a null store is passed on and the carried
  // anchors remain. The store is held in a local because the sources point into its snapshot until
  // the path is built.
  const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
  const std::vector<CertContextPtr> carried = CarriedAnchors();
  kz4::certstore::PathSources sources{
      .anchorStores = {root ? &root->Snapshot() : nullptr},
      .anchors = carried,
      .intermediateStores = {&ca.Snapshot()},
      .intermediates = m_offeredIntermediates,
      .at = std::nullopt,
  };
  // Without period checks the moment stays unset and the time argument is never read, which is why
  // CertificationPath can pass an empty one.
  if (checkPeriods) {
    sources.at = kz4::win::UnixFromFileTime(time);
  }
  return PathLevels(kz4::certstore::BuildCertificatePath(cert, sources), oneLevel);
}

// Gives the DER of each level, starting with the held certificate's path at level 0. No held
// certificate, a "CA" store that does not open and an exception all give an empty list, with no
// error code set here.
std::vector<std::vector<unsigned char>> KZ4Certificate::CertificationPath() const try {
  std::vector<std::vector<unsigned char>> chain;
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  if (!m_certContext || !ca) {
    return chain;
  }
  const PathLevels levels = StoredPath(m_certContext, *ca, {}, false, false);
  // The walk is bounded by the first level without a certificate, not by Count(), which the
  // judging loops use.
  for (size_t level = 0; levels.CertificateAt(level); ++level) {
    chain.push_back(levels.CertificateAt(level)->Der());
  }
  return chain;
} catch (...) {
  return {};
}

bool KZ4Certificate::PathReachesAnchor(const kz4::win::FileTime& time) const try {
  return m_certContext && ReachesAnchor(m_certContext, time);
} catch (...) {
  return false;
}

// Builds the full path at the given time and accepts it only if no level has a fault of either
// kind and each has an issuer. No CRL is consulted, so this says nothing about revocation.
bool KZ4Certificate::ReachesAnchor(const CertContextPtr& cert,
                                   const kz4::win::FileTime& time) const {
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  if (!ca) {
    return false;
  }
  const PathLevels levels = StoredPath(cert, *ca, time, true, false);
  for (size_t level = 0; level < levels.Count(); ++level) {
    // FaultAt is asked twice because its flag selects different faults: JudgeLevel takes the
    // level's own fault with false and the period of its issuer with true.
    if (levels.FaultAt(level, false).kind != LevelFaultKind::kNone ||
        levels.FaultAt(level, true).kind != LevelFaultKind::kNone || !levels.IssuerAt(level)) {
      return false;
    }
  }
  return true;
}

// Looks among the offered intermediates for the signer of the CRL. The tests run from cheap to
// costly: the name, then the signature, then the CA property, and last the path, which opens the
// stores again for each candidate that got so far.
CertContextPtr KZ4Certificate::OfferedCrlIssuer(const kz4::certstore::CrlContext& crl) const {
  for (const CertContextPtr& candidate : m_offeredIntermediates) {
    X509* certificate = candidate->Certificate();
    // Both OpenSSL results are compared with 1 on purpose. X509_CRL_verify can return a negative
    // value on error, and X509_check_ca has other nonzero results for certificates that are CAs
    // only by older signs, such as a self-signed version 1 certificate.
    if (X509_NAME_cmp(X509_get_subject_name(certificate), X509_CRL_get_issuer(crl.Crl())) == 0 &&
        X509_CRL_verify(crl.Crl(), X509_get0_pubkey(certificate)) == 1 &&
        X509_check_ca(certificate) == 1 &&
        ReachesAnchor(candidate, kz4::win::CurrentFileTime())) {
      return candidate;
    }
  }
  return nullptr;
}

// Judges the levels from the certificate upwards and stops at the first that fails. JudgeLevel has
// recorded the code by then, so false is returned without touching m_error.
bool KZ4Certificate::CheckStoredPath(const kz4::win::FileTime& time, const CertContextPtr& cert,
                                     const std::vector<std::vector<unsigned char>>* callerList,
                                     int flags, int* steps) {
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  if (!ca) {
    Fail(KZ4ER_INTERNAL_ERROR, "CheckCertificate", __LINE__, "Unable to open CA system store");
    return false;
  }
  // The flags become the two switches of StoredPath: kCheckNoValidityPeriods builds the path
  // without a moment, and kCheckIssuerLevelOnly asks PathLevels for one level.
  const PathLevels levels =
      StoredPath(cert, *ca, time, (flags & kCheckNoValidityPeriods) == 0, (flags & kCheckIssuerLevelOnly) != 0);
  for (size_t level = 0; level < levels.Count(); ++level) {
    // Counts the levels above the first, before they are judged: three passing levels add 2, and a
    // failure at level 1 still adds 1. The counter is not reset here, so the caller sets its
    // start.
    if (steps != nullptr && level > 0) {
      ++*steps;
    }
    if (!JudgeLevel(levels, level, ca->Snapshot(), time, callerList, flags)) {
      return false;
    }
  }
  // The reset matters even when each level passed, because JudgeLevel may let a level through
  // while KZ4ER_NO_VALID_CRL is still recorded.
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

// One level, in the order of its codes: its dates, its issuer, its revocation (JudgeRevocation),
// and last the period of an anchor that issued it.
bool KZ4Certificate::JudgeLevel(const PathLevels& levels, size_t level,
                                const kz4::certstore::CertStore& crls,
                                const kz4::win::FileTime& time,
                                const std::vector<std::vector<unsigned char>>* callerList,
                                int flags) {
  const LevelFault fault = levels.FaultAt(level, false);
  const CertContextPtr issuer = levels.IssuerAt(level);
  switch (fault.kind) {
    case LevelFaultKind::kNotYetValid:
      Fail(KZ4ER_CERTIFICATE_NOT_VALID_YET, "CheckCertificate", __LINE__,
           "Certyficate not valid yet");
      return false;
    case LevelFaultKind::kExpired:
      Fail(KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "CheckCertificate", __LINE__,
           "Certyficate not valid expired");
      return false;
    // The remaining kinds, refusal and missing issuer among them, are dealt with below the switch.
    default:
      break;
  }
  if (fault.kind == LevelFaultKind::kRefused) {
    // The refused issuer and the refusal are kept in members as well, since the error itself
    // carries only a code and a text.
    m_refusedIssuer = fault.refusedIssuer;
    m_refusal = fault.refusal;
    Fail(KZ4ER_CERTIFICATE_NOT_VALID, "CheckCertificate", __LINE__,
         NoIssuerText("Certyficate not valid", fault).c_str());
    return false;
  }
  // The test of the pointer also guards the dereference of issuer in the revocation check that
  // follows.
  if (fault.kind == LevelFaultKind::kNoIssuer || !issuer) {
    Fail(KZ4ER_NO_ISSUER_CERTIFICATE, "CheckCertificate", __LINE__,
         NoIssuerText("No issuer certyficate", fault).c_str());
    return false;
  }
  // A path X.509 refuses higher up is not valid whatever this level's CRLs say: a missing list
  // does not leave it open, while a revocation the lists tell is still told.
  if (!JudgeRevocation(*levels.CertificateAt(level), *issuer, crls, time, callerList, flags) &&
      !(m_error.GetLastError() == KZ4ER_NO_VALID_CRL && levels.RefusedAbove(level))) {
    // Reached when the recorded code is anything but KZ4ER_NO_VALID_CRL, or when it is that code
    // and no higher level is refused. The condition reads m_error directly after JudgeRevocation,
    // so no call that sets an error may come between.
    return false;
  }
  // The issuer's period comes last so that a revocation found above is reported before an expired
  // issuer. A fault kind other than the two period kinds is passed on as Valid.
  const LevelFaultKind period = levels.FaultAt(level, true).kind;
  const std::optional<kz4::core::PeriodRefusal> refusal = kz4::core::IssuerPeriodRefusal(
      period == LevelFaultKind::kIssuerNotYetValid ? kz4::core::TimeValidity::NotYetValid
      : period == LevelFaultKind::kIssuerExpired   ? kz4::core::TimeValidity::Expired
                                                   : kz4::core::TimeValidity::Valid);
  if (refusal) {
    Fail(refusal->code, "CheckCertificate", __LINE__, refusal->text);
    return false;
  }
  return true;
}
