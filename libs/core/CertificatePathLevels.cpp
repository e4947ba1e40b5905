#include "CertificatePathLevels.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <utility>

#include "NameStrings.h"

namespace kz4::core {
namespace {

using kz4::certstore::CertContextPtr;
using kz4::certstore::CertificatePath;
using kz4::certstore::PathFault;

bool IsDateFault(int error) {
  return error == X509_V_ERR_CERT_NOT_YET_VALID || error == X509_V_ERR_CERT_HAS_EXPIRED;
}

// Objections that a found issuer may not issue: the path is built, and refused.
bool MayNotIssue(int error) {
  return error == X509_V_ERR_INVALID_CA || error == X509_V_ERR_PATH_LENGTH_EXCEEDED ||
         error == X509_V_ERR_KEYUSAGE_NO_CERTSIGN;
}

// Of those, the ones that say the certificate at the error's depth may not issue any
// certificate; a path-length limit is told at a CA that may still issue end entities.
bool IssuesNothing(int error) {
  return error == X509_V_ERR_INVALID_CA || error == X509_V_ERR_KEYUSAGE_NO_CERTSIGN;
}

// Objections of RFC 5280's policy processing.
bool BreaksPolicy(int error) {
  return error == X509_V_ERR_NO_EXPLICIT_POLICY || error == X509_V_ERR_INVALID_POLICY_EXTENSION;
}

// Objections of RFC 5280's name constraints: a name outside what an issuer permits, or one it
// cannot judge. The path is found, and not valid.
bool BreaksNameConstraint(int error) {
  switch (error) {
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return true;
    default:
      return false;
  }
}

// A critical extension X.509 does not know: the certificate may not be relied on at all, so the
// path is found and refused (RFC 5280, 4.2), not left without an issuer.
bool UnhandledCritical(int error) { return error == X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION; }

// Objections against a certificate as an issuer: they spoil the level below it.
bool RefusesIssuer(int error) {
  if (MayNotIssue(error) || UnhandledCritical(error)) {
    return true;
  }
  switch (error) {
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return true;
    default:
      return false;
  }
}

// Only the plain absence of an issuer goes without a reason; everything else names what X.509
// refused.
bool NeedsReason(int error) {
  return error != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT &&
         error != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY &&
         error != X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE &&
         error != X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN &&
         error != X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;
}

bool IsOwnPeriod(LevelFaultKind kind) {
  return kind == LevelFaultKind::kNotYetValid || kind == LevelFaultKind::kExpired;
}

bool IsIssuerPeriod(LevelFaultKind kind) {
  return kind == LevelFaultKind::kIssuerNotYetValid || kind == LevelFaultKind::kIssuerExpired;
}

}  // namespace

PathLevels::PathLevels(CertificatePath path, bool oneLevel) : m_path(std::move(path)) {
  const size_t anchorLevels = m_path.chain.size() > 1 ? m_path.chain.size() - 1 : 1;
  m_faults.resize(oneLevel ? 1 : anchorLevels);
  for (const PathFault& fault : m_path.faults) {
    Charged charged = Charge(fault);
    if (oneLevel && charged.level > 0 && charged.fault.kind == LevelFaultKind::kRefused) {
      // X.509 refuses the path above the certificate's level: the certificate is not valid
      // whatever its level alone would say, with the same reason and issuer named.
      charged.level = 0;
    } else if (oneLevel && charged.level > 0) {
      // Judged from the certificate's level, any other fault above it leaves that level no issuer.
      charged = {0,
                 {LevelFaultKind::kNoIssuer,
                  NeedsReason(fault.error) ? kz4::certstore::PathFaultText(m_path, fault) : "",
                  "", {}}};
    }
    if (charged.level >= m_faults.size()) {
      m_faults.resize(charged.level + 1);
    }
    m_faults[charged.level].push_back(std::move(charged.fault));
  }
}

PathLevels::Charged PathLevels::Charge(const PathFault& fault) const {
  const size_t depth = static_cast<size_t>(std::max(fault.depth, 0));
  const bool expired = fault.error == X509_V_ERR_CERT_HAS_EXPIRED;
  if (IsDateFault(fault.error)) {
    const bool anchor = depth > 0 && depth + 1 == m_path.chain.size() &&
                        X509_check_issued(m_path.chain[depth]->Certificate(),
                                          m_path.chain[depth]->Certificate()) == X509_V_OK;
    if (anchor) {
      return {depth - 1,
              {expired ? LevelFaultKind::kIssuerExpired : LevelFaultKind::kIssuerNotYetValid, "", "", {}}};
    }
    return {depth, {expired ? LevelFaultKind::kExpired : LevelFaultKind::kNotYetValid, "", "", {}}};
  }
  const size_t level = RefusesIssuer(fault.error) && depth > 0 ? depth - 1 : depth;
  const std::string reason =
      NeedsReason(fault.error) ? kz4::certstore::PathFaultText(m_path, fault) : "";
  if (BreaksPolicy(fault.error) || BreaksNameConstraint(fault.error) ||
      UnhandledCritical(fault.error)) {
    return {level, {LevelFaultKind::kRefused, reason, "", RefusalOf(fault)}};
  }
  if (MayNotIssue(fault.error) && depth > 0 && depth < m_path.chain.size()) {
    return {level,
            {LevelFaultKind::kRefused, reason,
             IssuesNothing(fault.error) ? kz4::certstore::SubjectX500Name(*m_path.chain[depth]) : "",
             RefusalOf(fault)}};
  }
  return {level, {LevelFaultKind::kNoIssuer, reason, "", {}}};
}

PathRefusal PathLevels::RefusalOf(const PathFault& fault) const {
  const size_t depth = static_cast<size_t>(std::max(fault.depth, 0));
  return {depth < m_path.chain.size() && m_path.chain[depth]
              ? kz4::certstore::SimpleDisplayName(*m_path.chain[depth])
              : "",
          X509_verify_cert_error_string(fault.error)};
}

LevelFault PathLevels::FaultAt(size_t level, bool issuerPeriod) const {
  if (level >= m_faults.size()) {
    return {};
  }
  const auto first = [&](auto matches) {
    const auto found = std::find_if(m_faults[level].begin(), m_faults[level].end(),
                                    [&](const LevelFault& fault) { return matches(fault.kind); });
    return found == m_faults[level].end() ? LevelFault{} : *found;
  };
  if (issuerPeriod) {
    return first(IsIssuerPeriod);
  }
  // The certificate's own dates come before its issuer.
  const LevelFault dates = first(IsOwnPeriod);
  return dates.kind != LevelFaultKind::kNone
             ? dates
             : first([](LevelFaultKind kind) {
                 return kind == LevelFaultKind::kNoIssuer || kind == LevelFaultKind::kRefused;
               });
}

bool PathLevels::RefusedAbove(size_t level) const {
  for (size_t above = level + 1; above < m_faults.size(); ++above) {
    if (std::any_of(m_faults[above].begin(), m_faults[above].end(),
                    [](const LevelFault& fault) { return fault.kind == LevelFaultKind::kRefused; })) {
      return true;
    }
  }
  return false;
}

CertContextPtr PathLevels::IssuerAt(size_t level) const {
  if (level + 1 < m_path.chain.size()) {
    return m_path.chain[level + 1];
  }
  const bool selfSigned = level < m_path.chain.size() &&
                          X509_check_issued(m_path.chain[level]->Certificate(),
                                            m_path.chain[level]->Certificate()) == X509_V_OK;
  return selfSigned ? m_path.chain[level] : nullptr;
}

const CertContextPtr& PathLevels::CertificateAt(size_t level) const {
  static const CertContextPtr kNone;
  return level < m_path.chain.size() ? m_path.chain[level] : kNone;
}

}  // namespace kz4::core
