#include "CertificateTimes.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

#include "MomentTexts.h"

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
  // Shown as every page shows a moment: on the computer's clock, with its offset.
  std::tm utc = time;
  return MomentText(::timegm(&utc));
}
