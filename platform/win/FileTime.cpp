/*
 * Converts between FILETIME ticks, Unix seconds and broken-down fields. Unix seconds are the hub:
 * fields become ticks through timegm and FileTimeFromUnix, and ticks become fields through
 * UnixFromFileTime and gmtime_r. The current UTC time takes the same path, while local time goes
 * straight from the clock to localtime_r.
 */
#include "FileTime.h"

#include <chrono>

namespace kz4::win {
namespace {

SystemTime FromTm(const std::tm& tm, uint16_t milliseconds) {
  SystemTime st;
  st.year = static_cast<uint16_t>(tm.tm_year + 1900);
  st.month = static_cast<uint16_t>(tm.tm_mon + 1);
  st.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.day = static_cast<uint16_t>(tm.tm_mday);
  st.hour = static_cast<uint16_t>(tm.tm_hour);
  st.minute = static_cast<uint16_t>(tm.tm_min);
  st.second = static_cast<uint16_t>(tm.tm_sec);
  st.milliseconds = milliseconds;
  return st;
}

struct timespec Now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

}  // namespace

std::optional<FileTime> FileTimeFromUnix(std::time_t seconds, long nanoseconds) {
  // The product is formed in 128 bits because a large time_t times 10,000,000 overflows 64 bits;
  // the range is checked afterwards.
  const __int128 ticks =
      static_cast<__int128>(seconds) * kTicksPerSecond + nanoseconds / 100 + kUnixEpochTicks;
  if (ticks < 0 || ticks > static_cast<__int128>(UINT64_MAX)) {
    return std::nullopt;
  }
  return FileTime::FromTicks(static_cast<uint64_t>(ticks));
}

std::time_t UnixFromFileTime(const FileTime& time) {
  const __int128 ticks = static_cast<__int128>(time.Ticks()) - kUnixEpochTicks;
  __int128 seconds = ticks / static_cast<__int128>(kTicksPerSecond);
  // Division truncates toward zero, so times before 1970 need a step down: -10000 ticks divide to
  // 0 and become -1.
  if (ticks < 0 && ticks % static_cast<__int128>(kTicksPerSecond) != 0) {
    --seconds;
  }
  return static_cast<std::time_t>(seconds);
}

FileTime CurrentFileTime() {
  const struct timespec ts = Now();
  // The dereference relies on a clock reading of 1601 or later.
  return *FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

SystemTime FileTimeToSystemTime(const FileTime& utc) {
  const std::time_t seconds = UnixFromFileTime(utc);
  // As the seconds were rounded down, the rest lies between 0 and 9999999 ticks, and dividing by
  // 10000 gives 0 to 999 milliseconds, also before 1970.
  const __int128 rest = static_cast<__int128>(utc.Ticks()) - kUnixEpochTicks -
                        static_cast<__int128>(seconds) * kTicksPerSecond;
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  return FromTm(tm, static_cast<uint16_t>(rest / 10000));
}

// dayOfWeek is not read, so a wrong weekday does not matter.
std::optional<FileTime> SystemTimeToFileTime(const SystemTime& utc) {
  if (utc.month < 1 || utc.month > 12 || utc.day < 1 || utc.day > 31 || utc.hour > 23 ||
      utc.minute > 59 || utc.second > 59 || utc.milliseconds > 999 || utc.year < 1601) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = utc.year - 1900;
  tm.tm_mon = utc.month - 1;
  tm.tm_mday = utc.day;
  tm.tm_hour = utc.hour;
  tm.tm_min = utc.minute;
  tm.tm_sec = utc.second;
  const std::time_t seconds = ::timegm(&tm);
  if (tm.tm_mday != utc.day) {  // timegm normalises 31 February into March
    return std::nullopt;
  }
  return FileTimeFromUnix(seconds, long{utc.milliseconds} * 1000000L);
}

SystemTime CurrentSystemTime() { return FileTimeToSystemTime(CurrentFileTime()); }

SystemTime CurrentLocalTime() {
  const struct timespec ts = Now();
  std::tm tm{};
  ::localtime_r(&ts.tv_sec, &tm);
  return FromTm(tm, static_cast<uint16_t>(ts.tv_nsec / 1000000));
}

}  // namespace kz4::win
