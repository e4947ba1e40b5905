// Moments as the verification writes them: the date text of the verification date and of a time
// stamp's time, and the text a page shows for a moment.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// The moment of a date text "yyyy-mm-dd" with an optional " HH:mm:ss" (UTC), as the verification
// date and a time stamp's time are written; an empty text is now. Nothing for any other text.
std::optional<std::time_t> MomentOfDateText(const std::string& date);

// The moment as "Y-MM-DD h:mm:ss UTC".
std::u16string MomentText(std::time_t moment);
