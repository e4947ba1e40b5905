#include "MomentTexts.h"

#include <cstdio>

#include "CertificateTimes.h"

std::optional<std::time_t> MomentOfDateText(const std::string& date) {
  if (date.empty()) {
    return std::time(nullptr);
  }
  std::tm parts{};
  char rest = 0;
  const int read = std::sscanf(date.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &parts.tm_year,
                               &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min,
                               &parts.tm_sec, &rest);
  if (read != 3 && read != 6) {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const std::time_t moment = timegm(&parts);
  if (moment == static_cast<std::time_t>(-1)) {
    return std::nullopt;
  }
  return moment;
}

std::u16string MomentText(std::time_t moment) {
  std::tm calendar{};
  if (gmtime_r(&moment, &calendar) == nullptr) {
    return {};
  }
  return DateTimeText(calendar) + u" UTC";
}
