// A moment as the pages are expected to show it, worked out apart from the program's own
// formatter: the C library's strftime on the computer's clock in the current zone, and the
// zone's offset from UTC as "UTC+hh:mm" (plain "UTC" at no offset).
#pragma once

#include <ctime>
#include <string>

namespace kz4test {

inline std::string ShownLocalTime(std::time_t moment) {
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) {
    return {};
  }
  char clock[64];
  char offset[16];
  std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &local);
  std::strftime(offset, sizeof offset, "%z", &local);
  const std::string z = offset;  // "+0530"
  if (z == "+0000" || z == "-0000") {
    return std::string(clock) + " UTC";
  }
  return std::string(clock) + " UTC" + z.substr(0, 3) + ":" + z.substr(3, 2);
}

// The same of a calendar time read in UTC.
inline std::string ShownLocalTime(std::tm utc) { return ShownLocalTime(timegm(&utc)); }

}  // namespace kz4test
