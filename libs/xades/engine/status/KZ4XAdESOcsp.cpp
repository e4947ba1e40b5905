// The OCSP members callers use without a signature document: the exchange itself and the
// readers of the CertID a request carries and a response names.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "KZ4XAdES.h"
#include "KZ4XMLOcsp.h"
#include "OcspExchange.h"

// Returns the full size of the answer, 0 when there is none, and -1 for refused arguments. The
// size does not depend on the buffer, but each call is a new exchange, so a first call that only
// measures also asks the responder.
int32_t KZ4XAdES::GetOcsp(const char* address, const unsigned char* certificate,
                          uint32_t certificateLength, const unsigned char* issuer,
                          uint32_t issuerLength, unsigned char* buffer, uint32_t size,
                          int32_t& status, kz4::core::Revocation* revocation) try {
  namespace ocsp = kz4::xades::ocsp;
  // Set before the arguments are checked, so that an early return still leaves a defined status.
  status = ocsp::kNoUsableAnswer;
  if (address == nullptr || certificate == nullptr || issuer == nullptr || certificateLength == 0 ||
      issuerLength == 0) {
    return -1;
  }
  const ocsp::Exchange exchange = ocsp::AskResponder(
      address, std::span(certificate, certificateLength), std::span(issuer, issuerLength));
  // Copied whole or not at all: a 1500-byte answer with size 1000 leaves the buffer untouched, yet
  // 1500 is returned and status is filled in.
  if (buffer != nullptr && !exchange.answer.empty() && size >= exchange.answer.size()) {
    std::memcpy(buffer, exchange.answer.data(), exchange.answer.size());
  }
  status = exchange.status;
  if (revocation != nullptr) {
    *revocation = exchange.revocation;
  }
  return static_cast<int32_t>(exchange.answer.size());
} catch (...) {
  // The error record belongs to the signature work; this member leaves it alone.
  status = kz4::xades::ocsp::kNoUsableAnswer;
  return kz4::edge::Escaped("KZ4XAdES::GetOcsp", -1);
}

namespace {

// The three CertID texts handed out by the readers' buffer rule: the count copied.
int32_t HandOutCertId(const std::vector<std::string>& texts, char* nameHash, int32_t& nameHashSize,
                      char* keyHash, int32_t& keyHashSize, char* serial, int32_t& serialSize) {
  // Buffers and sizes are paired by index in the order of the texts: issuer name hash, issuer key
  // hash, serial number. Changing one order means changing all three.
  char* buffers[] = {nameHash, keyHash, serial};
  int32_t* sizes[] = {&nameHashSize, &keyHashSize, &serialSize};
  int32_t copied = 0;
  for (size_t k = 0; k < 3; ++k) {
    const std::string& text = texts[k];
    const auto length = static_cast<int32_t>(text.size());  // hex of a DER field: small
    if (buffers[k] != nullptr && !text.empty() && *sizes[k] >= length) {
      std::memcpy(buffers[k], text.c_str(), text.size() + 1);
      ++copied;
    }
  }
  // The sizes are capacities on entry and text lengths on return, so they are overwritten only
  // after the copying loop has used them. With three null buffers the call returns 0 and still
  // reports the lengths.
  for (size_t k = 0; k < 3; ++k) {
    *sizes[k] = static_cast<int32_t>(texts[k].size());
  }
  return copied;
}

// Needs a non-null pointer and a length of zero or more, which both readers check first; a
// negative length would put the end of the range before its start.
std::vector<unsigned char> BytesOf(const unsigned char* data, int32_t length) {
  return std::vector<unsigned char>(data, data + length);
}

}  // namespace

// Returns how many of the three texts were copied, 0 to 3, or -1 when the arguments are refused or
// the CertID cannot be read.
int32_t KZ4XAdES::GetDataFromOcspRequest(const unsigned char* certificate,
                                         int32_t certificateLength, const unsigned char* issuer,
                                         int32_t issuerLength, char* issuerNameHash,
                                         int32_t& issuerNameHashSize, char* issuerKeyHash,
                                         int32_t& issuerKeyHashSize, char* serialNumber,
                                         int32_t& serialNumberSize) try {
  if (certificate == nullptr || issuer == nullptr || certificateLength < 0 || issuerLength < 0) {
    return -1;
  }
  const std::vector<std::string> texts =
      ReadOcspRequest(BytesOf(certificate, certificateLength), BytesOf(issuer, issuerLength));
  // HandOutCertId indexes three texts without a check of its own, so another count must stop here.
  if (texts.size() != 3) {
    return -1;
  }
  return HandOutCertId(texts, issuerNameHash, issuerNameHashSize, issuerKeyHash, issuerKeyHashSize,
                       serialNumber, serialNumberSize);
} catch (...) {
  return kz4::edge::Escaped("KZ4XAdES::GetDataFromOcspRequest", -1);
}

// Follows the same result and buffer rules as GetDataFromOcspRequest, with the CertID taken from a
// response.
int32_t KZ4XAdES::GetDataFromOcspResponse(const unsigned char* response, int32_t length,
                                          char* issuerNameHash, int32_t& issuerNameHashSize,
                                          char* issuerKeyHash, int32_t& issuerKeyHashSize,
                                          char* serialNumber, int32_t& serialNumberSize) try {
  if (response == nullptr || length < 0) {
    return -1;
  }
  const std::vector<std::string> texts = ReadOcspResponse(BytesOf(response, length));
  if (texts.size() != 3) {
    return -1;
  }
  return HandOutCertId(texts, issuerNameHash, issuerNameHashSize, issuerKeyHash, issuerKeyHashSize,
                       serialNumber, serialNumberSize);
} catch (...) {
  return kz4::edge::Escaped("KZ4XAdES::GetDataFromOcspResponse", -1);
}
