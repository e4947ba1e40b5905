// Outside bytes read as an OCSP answer: the CertID of its first single response, and the checks
// an answer must pass before its status is believed (signature, CertID, nonce, validity).
#include <cstddef>
#include <cstdint>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>

#include "KZ4XMLOcsp.h"
#include "OcspAnswerCheck.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  xercesc::XMLPlatformUtils::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> answer(data, data + size);
  ReadOcspResponse(answer);
  // The answer is also tried as its own request and issuer, so the parsers of all three see it.
  OcspAnswerHolds(answer, answer, answer);
  return 0;
}
