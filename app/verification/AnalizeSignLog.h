// The analysis object's lines in the program log: "start AnalizeSign::<operation> <position>"
// on entry and "end AnalizeSign::<operation> <position>" on each exit, each followed by a blank
// and the arguments or the result when there are any.
#pragma once

#include <string>
#include <string_view>

#include "AppLog.h"  // LogNumber for the tails of the lines

void LogAnalizeStart(std::u16string_view operation, std::u16string_view position,
                     std::u16string_view arguments = {});
void LogAnalizeEnd(std::u16string_view operation, std::u16string_view position,
                   std::u16string_view result = {});
