// Moments as the verification writes them: the date text of the verification date and of a time
// stamp's time (UTC), and the one form a page shows a moment in: the computer's own clock with
// its offset from UTC.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// The moment of a date text "yyyy-mm-dd" with an optional " HH:mm:ss" (UTC), as the verification
// date and a time stamp's time are written; an empty text is now. Nothing for any other text.
std::optional<std::time_t> MomentOfDateText(const std::string& date);

// The moment on the computer's clock, followed by its offset: "yyyy-mm-dd HH:mm:ss UTC-05:00"
// ("... UTC" where the clock reads UTC).
std::u16string MomentText(std::time_t moment);

// A date text as the verification writes it (UTC, as MomentOfDateText reads it) shown as
// MomentText shows its moment; any other text unchanged, an empty one empty.
std::u16string ShownDateText(const std::u16string& date);

// The date text (UTC, "yyyy-mm-dd HH:mm:ss") of the moment, as MomentOfDateText reads it.
std::string DateTextOfMoment(std::time_t moment);

// The offset from UTC as the page names a zone: "UTC+05:30", "UTC-05:00", or "UTC".
std::u16string OffsetZoneText(long offsetSeconds);
