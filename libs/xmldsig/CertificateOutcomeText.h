// The English text recorded with the outcome of a signer-certificate check: by the check's
// result and the certificate's code.
#pragma once

#include <cstdint>

#include "KZ4XMLDSigExport.h"

namespace kz4::xmldsig {

KZ4XMLDSIG_API const char* CertificateOutcomeText(bool valid, uint32_t code);

}  // namespace kz4::xmldsig
