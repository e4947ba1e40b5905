// The one rule that makes a certificate qualified (ETSI TS 119 612 and TS 119 615): the service
// of its issuer is a CA/QC service granted at the time judged, on a list not past its next
// update; the certificate declares QcCompliance (or an applying qualifier "QCStatement" says so);
// no applying qualifier "NotQualified" stands; and for a signature, the certificate is one for
// electronic signatures: its QcType (or the qualifiers QCForESig / QCForESeal / QCForWSA) and the
// service's additional information say so.
#pragma once

#include <ctime>

#include <openssl/types.h>

#include "QualifiedVerdict.h"
#include "TrustedListService.h"

namespace kz4::core {

// Where the issuer's service came from: a trusted list (its next update counts) or the CA
// certificates the library carries (qualified CA services without qualifiers, no next update).
enum class ServiceSource { kTrustedList, kCarried };

// The verdict on `certificate` under the service its issuer stands in; `now` judges the list's
// next update.
QualifiedVerdict DecideQualified(const X509* certificate, const ServiceVerdict& service,
                                 ServiceSource source, std::time_t now, QualifiedPurpose purpose);

}  // namespace kz4::core
