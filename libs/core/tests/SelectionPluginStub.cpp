// A stand-in for the outside selection plug-in: it "chooses" the certificate whose DER file the
// variable KZ4_TEST_SELECTED_CERT names, and fails when the variable is not set.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "CertContext.h"

extern "C" __attribute__((visibility("default"))) int KZ4SelectCertificate(
    const char16_t* /*findValue*/, kz4::certstore::CertContextPtr* certificate) {
  const char* path = std::getenv("KZ4_TEST_SELECTED_CERT");
  if (path == nullptr || certificate == nullptr) {
    return -1;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  *certificate = kz4::certstore::CertContext::FromDer(der);
  return *certificate ? 0 : -1;
}
