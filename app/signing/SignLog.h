// The signing workflow's lines in the program log: "start <operation> <position>" on entry and
// "end <operation> <position>" on each exit, each followed by a blank and the arguments or the
// result when there are any. Credentials of time-stamp servers are never passed here.
#pragma once

#include <string>
#include <string_view>

#include "AppLog.h"  // LogNumber for the tails of the lines

void LogSignStart(std::u16string_view operation, std::u16string_view position,
                  std::u16string_view arguments = {});
void LogSignEnd(std::u16string_view operation, std::u16string_view position,
                std::u16string_view result = {});
