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

// A start or end line of an operation: the word ("start" or "end"), a blank, the operation's
// qualified name, a blank and the source position, then a blank and the tail when there is one.
int WriteAppLogStep(std::u16string_view word, std::u16string_view operation,
                    std::u16string_view position, std::u16string_view tail = {});

// A number as the tail of a start or end line.
std::u16string LogNumber(long long value);

// Lower-case hexadecimal digits without leading zeros or prefix ("0" for zero).
std::u16string UIntToHexText(uint32_t value);
