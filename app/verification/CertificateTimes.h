// A certificate's validity read as calendar times, and the moment texts the validation-data
// screens show.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct CertificateValidity {
  // UTC; none when the time cannot be converted.
  std::optional<std::tm> notBefore;
  std::optional<std::tm> notAfter;
};

// None when the bytes are no DER certificate (trailing bytes included).
std::optional<CertificateValidity> ReadCertificateValidity(const std::vector<uint8_t>& der);

// An ASN.1 time as a calendar time (UTC); none when it is missing or cannot be converted.
std::optional<std::tm> CalendarTime(const ASN1_TIME* time);

// The calendar time (UTC) as the pages show a moment: "yyyy-mm-dd HH:mm:ss UTC-05:00" on the
// computer's clock (MomentText).
std::u16string DateText(const std::tm& time);
