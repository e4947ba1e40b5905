// The moment a certificate is checked at, from the date text the status members take: now
// (UTC) for null or empty; "yyyy-mm-dd", which replaces the day of now; "yyyy-mm-dd HH:mm:ss",
// which replaces the time of day as well (UTC). Every position of the form that holds a digit
// must hold one (a letter read by its character code would give a date nobody wrote); the
// separators are not looked at.
#pragma once

#include <variant>

#include "FileTime.h"
#include "KZ4CoreExport.h"

namespace kz4::core {

enum class DateRefused {
  kForm,      // length, a non-digit, or a field out of its range
  kNoSuchDay  // a day the calendar does not have (2009-02-30)
};

// The texts recorded with KZ4ER_INVALID_ARGUMENT for each refusal.
inline constexpr char kDateFormText[] =
    "Zły format daty. Datę należy podawać w formacie 'yyyy-mm-dd' lub 'yyyy-mm-dd HH:mm:ss'";
inline constexpr char kNoSuchDayText[] = "Zły format daty.";

KZ4CORE_API const char* DateRefusedText(DateRefused refused);

// The moment the date names, taking what it leaves open from now. The day is checked before
// the time of day.
KZ4CORE_API std::variant<kz4::win::FileTime, DateRefused> CheckMoment(
    const char* date, const kz4::win::SystemTime& now);

}  // namespace kz4::core
