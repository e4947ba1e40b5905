#include "CertificateTimes.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "TextConversions.h"

namespace {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

}  // namespace

std::optional<std::tm> CalendarTime(const ASN1_TIME* time) {
  std::tm calendar{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &calendar) != 1) {
    return std::nullopt;
  }
  return calendar;
}

std::optional<CertificateValidity> ReadCertificateValidity(const std::vector<uint8_t>& der) {
  const unsigned char* at = der.data();
  std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
  if (!certificate || at != der.data() + der.size()) {
    return std::nullopt;
  }
  return CertificateValidity{CalendarTime(X509_get0_notBefore(certificate.get())),
                             CalendarTime(X509_get0_notAfter(certificate.get()))};
}

std::u16string DateText(const std::tm& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday);
  return WideFromNarrow(text);
}

std::u16string DateTimeText(const std::tm& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%d-%.02d-%.02d %d:%.02d:%.02d", time.tm_year + 1900,
                time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return WideFromNarrow(text);
}
