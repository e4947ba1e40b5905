/*
 * Compares a certificate's validity dates with a given time and writes OpenSSL times as UTC text,
 * keeping no state.
 */
#include "CertificateTimes.h"

#include <openssl/err.h>

#include <cstdio>
#include <ctime>

namespace kz4::certstore {

TimeValidity ValidityAt(const X509* certificate, std::time_t time) {
  // An equal time passes both tests: for a period from 1000 to 2000, 999 is NotYetValid, 1000 and
  // 2000 are Valid, 2001 is Expired.
  if (ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), time) > 0) {
    return TimeValidity::NotYetValid;
  }
  if (ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), time) < 0) {
    return TimeValidity::Expired;
  }
  return TimeValidity::Valid;
}

std::string UtcTimeText(const ASN1_TIME* time) {
  std::tm utc{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1) {
    ERR_clear_error();
    return {};
  }
  char text[64];  // room for any year the calendar fields can hold
  std::snprintf(text, sizeof(text), "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace kz4::certstore
