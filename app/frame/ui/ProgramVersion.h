// The program's version and build date as its screens and log show them.
#pragma once

inline constexpr char16_t kProgramVersion[] = u"3.8.0";
inline constexpr char16_t kProgramBuildDate[] = u"2012-11-16";
