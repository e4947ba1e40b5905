// The program's version and build date as its screens and log show them.
#pragma once

// kProgramBuildDate: the day the program was built, "YYYY-MM-DD".
#include "ProgramBuildDate.h"

inline constexpr char16_t kProgramVersion[] = u"3.8.0";
