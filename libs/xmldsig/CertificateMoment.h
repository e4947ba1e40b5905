// The moment a signer's certificate is checked at: now (UTC), or a date "yyyy-mm-dd" that
// replaces the day of now, or "yyyy-mm-dd HH:mm:ss" that replaces the time of day as well (UTC).
// Every position of the form that holds a digit must hold one; the separators are not looked at.
#pragma once

#include <variant>

#include "FileTime.h"

namespace kz4::xmldsig {

enum class DateRefused {
  kForm,      // length, a non-digit, or a field out of its range
  kNoSuchDay  // a day the calendar does not have (2009-02-30)
};

// The moment the date names, taking what it leaves open from now.
std::variant<kz4::win::FileTime, DateRefused> MomentOf(const char* date,
                                                       const kz4::win::SystemTime& now);

}  // namespace kz4::xmldsig
