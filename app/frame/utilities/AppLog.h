// The program's own trace log: one time-stamped line per call, appended to a file named after
// the local time of the run's first line, in "Korvandel" below the documents folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Appends "%H:%M:%S " + text + CR LF when the log is on. 0 when written, when the log is off or
// when the file could not be written; -1 when the documents folder is not known.
int WriteAppLog(std::u16string_view text);
// The same with the time of the line given, for callers that already hold it.
int WriteAppLogAt(std::u16string_view text, std::time_t now);

// Lower-case hexadecimal digits without leading zeros or prefix ("0" for zero).
std::u16string UIntToHexText(uint32_t value);
