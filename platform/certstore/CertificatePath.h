// The certification path of a certificate as X.509 builds and judges it (OpenSSL's
// X509_verify_cert): from the certificate to a trusted, self-signed anchor through the offered
// intermediates, every issuer a CA within its keyUsage and path-length limits, and the policies
// RFC 5280 processes (requireExplicitPolicy, inhibitAnyPolicy, policy mappings) honoured.
// Revocation is not judged here; callers judge each level of the path they get.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CertStore.h"

namespace kz4::certstore {

// What a path may be built from. Only anchors end a path; intermediates only link it.
struct PathSources {
  std::vector<const CertStore*> anchorStores;  // "ROOT" and the like; null entries are skipped
  std::span<const CertContextPtr> anchors;     // further anchors (certificates a library carries)
  std::vector<const CertStore*> intermediateStores;  // "CA"
  std::span<const CertContextPtr> intermediates;     // certificates a signature or token carries
  // The time every certificate must be valid at; nothing: dates are not judged.
  std::optional<std::time_t> at;
  // Anchors end a path though not self-signed (a trusted list's certificates are trusted as
  // listed); they must still be CAs that may issue what lies below them.
  bool anchorsNeedNoRoot = false;
};

// One objection of the validation: an X509_V_ERR_* code against the certificate at `depth`
// (0 = the certificate judged).
struct PathFault {
  int depth = 0;
  int error = 0;
};

struct CertificatePath {
  // The certificate judged first, then its issuers as far as the path was built; when the path
  // is trusted, the last one is the anchor.
  std::vector<CertContextPtr> chain;
  // Every objection, in the order the validation raised them.
  std::vector<PathFault> faults;

  bool Trusted() const { return !chain.empty() && faults.empty(); }
};

// The path of `certificate` (not null). One validation with every source at hand: no partial
// chains (unless the sources' anchors need no root), no purpose, no revocation check.
CertificatePath BuildCertificatePath(const CertContextPtr& certificate, const PathSources& sources);

// The path of walked.front() (walked not empty) through the rest of `walked`, ending at `anchor`
// as a certificate trusted as it is (it need not be a self-signed root), dates not judged: what
// X.509 says of a chain found some other way, every issuer a CA within its keyUsage and
// path-length limits.
CertificatePath PathEndingAt(std::span<const CertContextPtr> walked, const CertContextPtr& anchor);

// "<subject of the certificate at the fault's depth>: <OpenSSL's reason>".
std::string PathFaultText(const CertificatePath& path, const PathFault& fault);

}  // namespace kz4::certstore
