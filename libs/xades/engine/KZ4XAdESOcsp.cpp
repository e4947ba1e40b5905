// The OCSP members callers use without a signature document: the exchange itself and the
// readers of the CertID a request carries and a response names.
#include <cstring>
#include <span>

#include "BoundaryGuard.h"
#include "KZ4XAdES.h"
#include "OcspExchange.h"

int32_t KZ4XAdES::GetOcsp(const char* address, const unsigned char* certificate,
                          uint32_t certificateLength, const unsigned char* issuer,
                          uint32_t issuerLength, unsigned char* buffer, uint32_t size,
                          int32_t& status) try {
  namespace ocsp = kz4::xades::ocsp;
  status = ocsp::kNoUsableAnswer;
  if (address == nullptr || certificate == nullptr || issuer == nullptr || certificateLength == 0 ||
      issuerLength == 0) {
    return -1;
  }
  const ocsp::Exchange exchange = ocsp::AskResponder(
      address, std::span(certificate, certificateLength), std::span(issuer, issuerLength));
  if (buffer != nullptr && !exchange.answer.empty() && size >= exchange.answer.size()) {
    std::memcpy(buffer, exchange.answer.data(), exchange.answer.size());
  }
  status = exchange.status;
  return static_cast<int32_t>(exchange.answer.size());
} catch (...) {
  // The error record belongs to the signature work; this member leaves it alone.
  status = kz4::xades::ocsp::kNoUsableAnswer;
  return kz4::edge::Escaped("KZ4XAdES::GetOcsp", -1);
}
