/*
 * Writes a moment as local calendar time followed by its UTC offset. Certificate times are first
 * turned into a time_t and take the same path; a time that cannot be converted gives an empty
 * string.
 */
#include "LocalTimeText.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>

namespace kz4::certstore {

std::string UtcOffsetText(long offsetSeconds) {
  if (offsetSeconds == 0) {
    return "UTC";
  }
  // Whole minutes within one day: -12600 seconds give 210, printed as "UTC-03:30".
  const int minutes = static_cast<int>(std::labs(offsetSeconds) / 60 % (24 * 60));
  char text[32];
  std::snprintf(text, sizeof(text), "UTC%c%.2d:%.2d", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

std::string LocalTimeText(std::time_t moment) {
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) {
    return {};
  }
  char text[64];  // room for any year the calendar fields can hold
  std::snprintf(text, sizeof(text), "%.4d-%.2d-%.2d %.2d:%.2d:%.2d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text + UtcOffsetText(local.tm_gmtoff);
}

std::string LocalTimeText(const ASN1_TIME* time) {
  std::tm utc{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1) {
    ERR_clear_error();
    return {};
  }
  // timegm, not mktime, because the fields are in UTC.
  return LocalTimeText(timegm(&utc));
}

}  // namespace kz4::certstore
