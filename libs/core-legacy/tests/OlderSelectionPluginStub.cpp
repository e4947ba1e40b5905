// A stand-in for the older outside selection plug-in: it "chooses" the certificate whose DER
// file the variable KZ4_TEST_SELECTED_CERT names and sets the zero word it is given to 1, so
// that a test sees the call was made with the documented arguments.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "CertContext.h"
#include "KeyHandle.h"

extern "C" __attribute__((visibility("default"))) int KZ4SelectCertificate(
    uint32_t* zero, int a, int b, int c, kz4::certstore::CertContextPtr* certificate,
    kz4::certstore::KeyHandle* /*provider*/) {
  if (zero == nullptr || *zero != 0 || a != 0 || b != 0 || c != 0 || certificate == nullptr) {
    return -1;
  }
  const char* path = std::getenv("KZ4_TEST_SELECTED_CERT");
  if (path == nullptr) {
    return -1;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  *certificate = kz4::certstore::CertContext::FromDer(der);
  *zero = 1;
  return 7;  // not used by the caller
}
