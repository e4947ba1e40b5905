// Outside bytes read as a time-stamp answer and as a time-stamp token: status, token, time,
// the authority's certificate and the match against a request.
#include <cstddef>
#include <cstdint>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>

#include "KZ4XMLTimeStamp.h"
#include "KZ4XMLTimeStampResponse.h"
#include "TimeStampTokenChecks.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  xercesc::XMLPlatformUtils::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  KZ4XMLTimeStampResponse response;
  if (response.SetAnswer(bytes) == 1) {
    response.GetStatus();
    response.GetToken();
  }
  KZ4XMLTimeStamp token;
  if (token.ReadToken(bytes) == 1) {
    token.GetTime();
    token.GetCertificate();
  }
  TimeStampSignerCertificate(bytes);
  TimeStampTokenMatches(bytes, bytes);
  return 0;
}
