// Moments as the verification writes them: the date text of the verification date and of a time
// stamp's time (UTC), and the texts a page shows for a moment, in UTC or in the computer's own
// zone.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// The moment of a date text "yyyy-mm-dd" with an optional " HH:mm:ss" (UTC), as the verification
// date and a time stamp's time are written; an empty text is now. Nothing for any other text.
std::optional<std::time_t> MomentOfDateText(const std::string& date);

// The moment as "Y-MM-DD h:mm:ss UTC".
std::u16string MomentText(std::time_t moment);

// The date text (UTC, "yyyy-mm-dd HH:mm:ss") of the moment, as MomentOfDateText reads it.
std::string DateTextOfMoment(std::time_t moment);

// The offset from UTC as the page names a zone: "UTC+05:30", "UTC-05:00", or "UTC".
std::u16string OffsetZoneText(long offsetSeconds);

// The moment in the computer's own zone, followed by that zone: "yyyy-mm-dd HH:mm:ss UTC-05:00".
std::u16string LocalMomentText(std::time_t moment);
