/*
 * Lays the fields of a date text over a copy of the current time and converts the result to a file
 * time. The length alone picks the form, 10 or 19 characters, and has to be tested before any
 * digit is read. The day is settled first, then the time of day if the text has one.
 */
#include "CertificateMoment.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace kz4::xmldsig {
namespace {

constexpr size_t kDateLength = 10;
constexpr size_t kDateTimeLength = 19;

// The decimal value of the digits at [at, at + count).
std::optional<int> DigitsAt(std::string_view text, size_t at, size_t count) {
  // The bounds are not tested here; the caller must know that at + count lies within the text.
  // "2009" builds up as 2, 20, 200, 2009.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::variant<kz4::win::FileTime, DateRefused> MomentOf(const char* date,
                                                       const kz4::win::SystemTime& now) {
  kz4::win::SystemTime moment = now;
  const std::string_view text = date != nullptr ? std::string_view(date) : std::string_view();
  if (!text.empty()) {
    if (text.size() != kDateLength && text.size() != kDateTimeLength) {
      return DateRefused::kForm;
    }
    const auto year = DigitsAt(text, 0, 4);
    const auto month = DigitsAt(text, 5, 2);
    const auto day = DigitsAt(text, 8, 2);
    // Only the outer ranges are tested here, so 2009-02-30 passes; month lengths are left to the
    // conversions below.
    if (!year || !month || !day || *year <= 0 || *month <= 0 || *month > 12 || *day <= 0 ||
        *day > 31) {
      return DateRefused::kForm;
    }
    moment.year = static_cast<uint16_t>(*year);
    moment.month = static_cast<uint16_t>(*month);
    moment.day = static_cast<uint16_t>(*day);
    const std::optional<kz4::win::FileTime> dayTime = kz4::win::SystemTimeToFileTime(moment);
    if (!dayTime) {
      return DateRefused::kNoSuchDay;
    }
    // The round trip catches a conversion that rolls over instead of refusing: 2009-02-30 coming
    // back as 2009-03-02 differs in month and day.
    const kz4::win::SystemTime back = kz4::win::FileTimeToSystemTime(*dayTime);
    if (back.year != moment.year || back.month != moment.month || back.day != moment.day) {
      return DateRefused::kNoSuchDay;
    }
    if (text.size() == kDateTimeLength) {
      const auto hour = DigitsAt(text, 11, 2);
      const auto minute = DigitsAt(text, 14, 2);
      const auto second = DigitsAt(text, 17, 2);
      if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
        return DateRefused::kForm;
      }
      moment.hour = static_cast<uint16_t>(*hour);
      moment.minute = static_cast<uint16_t>(*minute);
      moment.second = static_cast<uint16_t>(*second);
    }
  }
  // Converted again because dayTime was made with the time of day of now, before the text's own
  // time was set.
  const std::optional<kz4::win::FileTime> result = kz4::win::SystemTimeToFileTime(moment);
  if (!result) {
    return DateRefused::kNoSuchDay;
  }
  return *result;
}

}  // namespace kz4::xmldsig
