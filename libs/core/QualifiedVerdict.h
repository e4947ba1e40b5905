// Whether a certificate is qualified, and why not: the one answer KZ4Certificate::JudgeQualified
// gives every caller (the validity code 0xA0000010, the signing question, the verification page,
// its report and its printed footer).
#pragma once

#include <string>

namespace kz4::core {

// What the answer is asked for: a signature (a qualified certificate for electronic signatures),
// or a time-stamp authority (issued under a qualified CA service granted at the time).
enum class QualifiedPurpose { kSignature, kTimeStampAuthority };

enum class QualifiedReason {
  kQualified,
  kNoCertificate,
  kNoQualifiedIssuer,     // no believed list (or carried CA) names a CA/QC service of the issuer
  kListPastNextUpdate,    // the list's next update has passed: it qualifies nothing
  kServiceNotGranted,     // the issuer's CA/QC service was not granted at the time judged
  kNoQcCompliance,        // neither the certificate nor the service's qualifiers declare a QC
  kListSaysNotQualified,  // a qualifier "NotQualified" of the service applies to the certificate
  kNotForSignatures,      // a seal or website certificate, or a service not for signatures
  kUnreadableStatements,  // the certificate's QC statements or the service's qualifiers unreadable
};

struct QualifiedVerdict {
  bool qualified = false;
  QualifiedReason reason = QualifiedReason::kNoCertificate;
  std::string why;  // a short English explanation for logs and descriptions
};

}  // namespace kz4::core
