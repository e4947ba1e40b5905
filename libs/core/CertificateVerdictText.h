// The English text recorded with the verdict of a certificate-status check: by the check's
// result and the certificate's code.
#pragma once

#include <cstdint>

#include "KZ4CoreExport.h"

namespace kz4::core {

KZ4CORE_API const char* CertificateVerdictText(bool valid, uint32_t code);

}  // namespace kz4::core
