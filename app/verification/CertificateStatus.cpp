/*
 * Translates the engine's result codes into the small numbers the screens use; a code not listed,
 * even an unfamiliar one, counts as not valid.
 */
#include "CertificateStatus.h"

namespace {

constexpr uint32_t kValid = 0x20000000;
constexpr uint32_t kValidQualified = 0xA0000010;
constexpr uint32_t kNoValidCrl = 0xA000000F;
constexpr uint32_t kIssuerNotFound = 0xA000000E;

}  // namespace

int CertificateStatusAnswer(uint32_t engineCode) {
  switch (engineCode) {
    case kValid:
      return 0;
    case kValidQualified:
      return 1;
    case kNoValidCrl:
      return -2;
    case kIssuerNotFound:
      return -3;
    default:
      return -1;
  }
}
