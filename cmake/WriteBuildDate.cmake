# Writes the header that gives the program its build date (UTC, or SOURCE_DATE_EPOCH's date when
# the build sets it), run at every build. The header is rewritten only when the date changed, so
# what includes it is compiled again once a day at most.
# Usage: cmake -DOUTPUT=path/ProgramBuildDate.h -P WriteBuildDate.cmake
string(TIMESTAMP date "%Y-%m-%d" UTC)
set(content "// Generated at build time by cmake/WriteBuildDate.cmake.\n#pragma once\n\ninline constexpr char16_t kProgramBuildDate[] = u\"${date}\";\n")
set(existing "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" existing)
endif()
if(NOT existing STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
