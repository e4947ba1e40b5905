// The qualified-certificate statements a certificate declares of itself (RFC 3739 qcStatements,
// ETSI EN 319 412-5): QcCompliance, QcSSCD and QcType.
#pragma once

#include <string>
#include <vector>

#include <openssl/types.h>

namespace kz4::core {

inline constexpr char kQcComplianceOid[] = "0.4.0.1862.1.1";
inline constexpr char kQcSscdOid[] = "0.4.0.1862.1.4";
inline constexpr char kQcTypeOid[] = "0.4.0.1862.1.6";
inline constexpr char kQcTypeESignOid[] = "0.4.0.1862.1.6.1";

struct QcStatements {
  bool readable = true;    // false: the extension is there but not a SEQUENCE OF statements
  bool compliance = false;
  bool sscd = false;
  std::vector<std::string> types;  // QcType values, dotted OIDs, as declared
};

// The statements of the certificate; none (all false, readable) without the extension.
QcStatements ReadQcStatements(const X509* certificate);

// The certificate's policy identifiers (dotted OIDs); empty without the extension.
std::vector<std::string> CertificatePolicyOids(const X509* certificate);

}  // namespace kz4::core
