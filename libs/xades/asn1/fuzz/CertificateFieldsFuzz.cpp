// Outside bytes read as a certificate by the field reader: names, serial, version, addresses and
// the description of every extension.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>

#include "KZ4XMLCertificate.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  xercesc::XMLPlatformUtils::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KZ4XMLCertificate certificate;
  if (certificate.SetDer(std::vector<unsigned char>(data, data + size)) != 1) {
    return 0;
  }
  certificate.GetSerialNumber();
  certificate.GetIssuerName();
  certificate.GetSubjectName();
  certificate.GetVersion();
  certificate.GetOcspAddress();
  certificate.GetCrlAddresses();
  certificate.GetExtension("551D0F");  // key usage
  std::vector<std::vector<std::string>> entries;
  certificate.DescribeCertificateExtensions(entries);
  return 0;
}
