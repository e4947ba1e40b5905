/*
 * Judges, certificate by certificate, whether revocation values speak for it at the signature's
 * time. JudgeRevocation starts a fresh finding for each certificate below a root, lets JudgeCrls
 * and then JudgeOcspAnswers add to it, and sorts the finding into the result's lists. The helpers
 * set covered but never take it back, so one fitting value is enough.
 */
#include "RevocationCoverage.h"

#include <algorithm>
#include <optional>

#include "status/RevocationTimes.h"

namespace {

constexpr int32_t kRoot = 3;

// What the values ordered to one certificate tell of it.
struct CertificateFinding {
  bool covered = false;
  std::optional<std::time_t> revokedAt;
  std::vector<size_t> staleCrls;
};

void JudgeCrls(const std::vector<ValidationDataItem>& crls, size_t position, std::time_t signatureTime,
               CertificateFinding& finding) {
  for (size_t k = 0; k < crls.size(); ++k) {
    // A value's kind is the position of its certificate in the ordered list, so values of other
    // certificates are passed over.
    if (crls[k].kind != static_cast<int32_t>(position)) {
      continue;
    }
    const std::optional<RevocationWindow> window = CrlWindow(crls[k].der);
    if (!window || window->SpeaksFor(signatureTime)) {
      finding.covered = true;
    } else {
      finding.staleCrls.push_back(k);
    }
  }
}

void JudgeOcspAnswers(const std::vector<ValidationDataItem>& ocsps, size_t position, std::time_t signatureTime,
                      CertificateFinding& finding) {
  for (const ValidationDataItem& ocsp : ocsps) {
    if (ocsp.kind != static_cast<int32_t>(position)) {
      continue;
    }
    const std::optional<OcspEntry> entry = ReadOcspEntry(ocsp.der);
    if (!entry) {
      finding.covered = true;
      continue;
    }
    // Any word other than Revoked or Good leaves the finding as it was: such an answer neither
    // covers nor counts as stale.
    const OcspWord word = OcspWordAt(*entry, signatureTime);
    if (word == OcspWord::Revoked) {
      finding.covered = true;
      finding.revokedAt = entry->revokedAt;
    } else if (word == OcspWord::Good) {
      finding.covered = true;
    }
  }
}

}  // namespace

RevocationCoverage JudgeRevocation(const std::vector<ValidationDataItem>& certificates,
                                   const std::vector<ValidationDataItem>& crls,
                                   const std::vector<ValidationDataItem>& ocsps,
                                   std::time_t signatureTime) {
  RevocationCoverage coverage;
  for (size_t i = 0; i < certificates.size(); ++i) {
    // A self-signed root is trusted as it stands: nobody answers for its revocation.
    if (certificates[i].kind == kRoot) {
      continue;
    }
    CertificateFinding finding;
    JudgeCrls(crls, i, signatureTime, finding);
    JudgeOcspAnswers(ocsps, i, signatureTime, finding);
    if (!finding.covered) {
      // Stale lists are reported only here: if CRL 2 has ended but an OCSP answer says good,
      // staleCrls stays without 2.
      coverage.uncovered.push_back(i);
      // A list that ended too early is why the certificate is left uncovered: named once.
      for (const size_t stale : finding.staleCrls) {
        if (std::find(coverage.staleCrls.begin(), coverage.staleCrls.end(), stale) == coverage.staleCrls.end()) {
          coverage.staleCrls.push_back(stale);
        }
      }
    }
    if (finding.revokedAt) {
      // Equal times count as before: with a signature at 1000, a revocation at 1000 goes to
      // revokedBefore and one at 1001 to revokedAfter.
      std::vector<CertificateRevocation>& told =
          *finding.revokedAt <= signatureTime ? coverage.revokedBefore : coverage.revokedAfter;
      told.push_back({i, *finding.revokedAt});
    }
  }
  return coverage;
}
