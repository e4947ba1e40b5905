// A certification path read level by level, as the validity members judge it: level i is the
// certificate at depth i with its issuer at depth i + 1. Each objection of the path validation
// is charged to the level whose judgement it spoils, so that the levels can be judged from the
// certificate up, in the order the error codes are given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CertificatePath.h"
#include "PathRefusal.h"

namespace kz4::core {

enum class LevelFaultKind {
  kNone,
  kNotYetValid,        // the level's certificate is not valid yet
  kExpired,            // the level's certificate has expired
  kNoIssuer,           // no certificate may issue the level's certificate
  kIssuerNotYetValid,  // the anchor that issued it is not valid yet
  kIssuerExpired,      // the anchor that issued it has expired
  // X.509 refuses the path at the level: its issuer may not issue it (no CA, no keyCertSign, a
  // path-length limit), the path breaks a policy rule or a name constraint, or a certificate of
  // it carries a critical extension X.509 does not handle. The path is found, and not valid.
  kRefused,
};

struct LevelFault {
  LevelFaultKind kind = LevelFaultKind::kNone;
  // Which certificate was refused and why, when an issuer was found but may not issue; else "".
  std::string reason;
  // kRefused for its issuer: the X.500 name of the issuer that may not issue any certificate (no
  // CA, no keyCertSign); else "" (a path-length limit or a policy rule names none).
  std::string refusedIssuer;
  // kRefused: the certificate X.509 objected to and its reason.
  PathRefusal refusal;
};

class PathLevels {
 public:
  // `oneLevel`: only the certificate's own level is judged; a refusal above it is charged to that
  // level, any other objection above it leaves that level no issuer.
  PathLevels(kz4::certstore::CertificatePath path, bool oneLevel);

  // Levels to judge: up to the anchor, or up to the last level an objection names.
  size_t Count() const { return m_faults.size(); }
  // The first objection charged to the level of the kinds before (`issuerPeriod` false) or
  // after (true) its revocation check; kNone when there is none.
  LevelFault FaultAt(size_t level, bool issuerPeriod) const;
  // Whether X.509 refuses the path at a level above this one.
  bool RefusedAbove(size_t level) const;
  // The level's issuer as the path has it (a self-signed anchor is its own); null past the path.
  kz4::certstore::CertContextPtr IssuerAt(size_t level) const;
  const kz4::certstore::CertContextPtr& CertificateAt(size_t level) const;

 private:
  struct Charged {
    size_t level;
    LevelFault fault;
  };
  Charged Charge(const kz4::certstore::PathFault& fault) const;
  PathRefusal RefusalOf(const kz4::certstore::PathFault& fault) const;

  kz4::certstore::CertificatePath m_path;
  std::vector<std::vector<LevelFault>> m_faults;  // by level, in the validation's order
};

}  // namespace kz4::core
