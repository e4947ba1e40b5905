/*
 * Converts between UTC date texts, moments and the local form shown on pages. Parsing and
 * DateTextOfMoment stay in UTC; only MomentText brings in the computer's zone.
 */
#include "MomentTexts.h"

#include <cstdio>

#include "LocalTimeText.h"
#include "TextConversions.h"

std::optional<std::time_t> MomentOfDateText(const std::string& date) {
  if (date.empty()) {
    return std::time(nullptr);
  }
  std::tm parts{};
  char rest = 0;
  const int read = std::sscanf(date.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &parts.tm_year,
                               &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min,
                               &parts.tm_sec, &rest);
  // Three fields are a date alone, meaning midnight, and six a full time. Four or five are a time
  // cut short, and seven mean a character follows the seconds.
  if (read != 3 && read != 6) {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0: 2024-03-05 becomes 124, 2, 5.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // timegm reads the fields as UTC; mktime would shift them by the local zone.
  const std::time_t moment = timegm(&parts);
  if (moment == static_cast<std::time_t>(-1)) {
    return std::nullopt;
  }
  return moment;
}

std::u16string MomentText(std::time_t moment) {
  return WideFromNarrow(kz4::certstore::LocalTimeText(moment));
}

std::u16string ShownDateText(const std::u16string& date) {
  // Checked first because MomentOfDateText would read an empty text as now.
  if (date.empty()) {
    return date;
  }
  const std::optional<std::time_t> moment = MomentOfDateText(NarrowFromWide(date));
  return moment ? MomentText(*moment) : date;
}

std::u16string OffsetZoneText(long offsetSeconds) {
  return WideFromNarrow(kz4::certstore::UtcOffsetText(offsetSeconds));
}

std::string DateTextOfMoment(std::time_t moment) {
  std::tm calendar{};
  // On failure the result is empty, which MomentOfDateText would read as now, so test for it
  // before passing it on.
  if (gmtime_r(&moment, &calendar) == nullptr) {
    return {};
  }
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", calendar.tm_year + 1900,
                calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                calendar.tm_sec);
  return text;
}
