// Points in time as the platform hands them over: FILETIME (100-nanosecond intervals since
// 1601-01-01 UTC, as two 32-bit halves) and broken-down SYSTEMTIME fields.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace kz4::win {

struct FileTime {
  uint32_t lowDateTime = 0;
  uint32_t highDateTime = 0;

  uint64_t Ticks() const { return (uint64_t{highDateTime} << 32) | lowDateTime; }
  static FileTime FromTicks(uint64_t ticks) {
    return {static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
  }
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1 to 12
  uint16_t dayOfWeek = 0;  // 0 Sunday to 6 Saturday
  uint16_t day = 0;        // 1 to 31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
inline constexpr uint64_t kTicksPerSecond = 10000000ULL;

// Seconds and nanoseconds since 1970 to FILETIME; times before 1601 give nothing.
std::optional<FileTime> FileTimeFromUnix(std::time_t seconds, long nanoseconds = 0);
// FILETIME to seconds since 1970 (whole seconds, rounded down).
std::time_t UnixFromFileTime(const FileTime& time);

FileTime CurrentFileTime();
SystemTime FileTimeToSystemTime(const FileTime& utc);
std::optional<FileTime> SystemTimeToFileTime(const SystemTime& utc);

// The current time, broken down in UTC or in the local time zone.
SystemTime CurrentSystemTime();
SystemTime CurrentLocalTime();

}  // namespace kz4::win
