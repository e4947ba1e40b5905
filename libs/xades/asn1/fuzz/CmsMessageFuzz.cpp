// Outside bytes read as a CMS signed message: its certificates, signers and their signatures.
#include <cstddef>
#include <cstdint>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>

#include "KZ4XMLEtsi.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  xercesc::XMLPlatformUtils::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> message(data, data + size);
  KZ4XMLEtsi etsi(message);
  const int certificates = etsi.getCertCount();
  for (int i = 0; i < certificates && i < 8; ++i) {
    std::vector<unsigned char> certificate;
    etsi.getCert(certificate, i);
  }
  const int signers = etsi.getSignCount();
  for (int i = 0; i < signers && i < 4; ++i) {
    etsi.verifyBer(i);
  }
  return 0;
}
