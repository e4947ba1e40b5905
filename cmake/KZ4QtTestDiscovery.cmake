# Read by ctest when it starts (through the files kz4_add_qtest generates): asks a Qt Test
# program for its test functions, and for the data rows of the functions split by row, and writes
# one ctest entry for each into ENTRIES_FILE. The file is written again only when the program or
# the entries' settings changed since, so ctest starts the program once per build of it.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/KZ4TestEntriesFile.cmake)
set(kz4_qtest_discovery_file "${CMAKE_CURRENT_LIST_FILE}")

# kz4_qtest_ask(<variable> <option>): the lines the program prints for <option> (-functions or
# -datatags), run under the offscreen platform with the entry's environment. Listing runs no
# test, so the leak check of a sanitizer build is off for it: what Qt holds when the listing
# ends is no finding of any test's.
function(kz4_qtest_ask variable option)
  execute_process(
    COMMAND ${ARG_CMAKE} -E env ${ARG_ENVIRONMENT} QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            ${ARG_PROGRAM} ${option}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} ${option} failed (${result}):\n${output}\n${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${output}")
  list(FILTER lines EXCLUDE REGEX "^[ \t]*$")
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# kz4_qtest_rows(<variable> <function>): the data rows of <function>, from the program's
# "-datatags" lines ("<class> <function> <row>"); empty when the function has none.
function(kz4_qtest_rows variable function)
  set(rows "")
  foreach(line IN LISTS ARG_DATATAGS)
    if(line MATCHES "^[^ ]+ ${function} (.+)$")
      list(APPEND rows "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${variable} "${rows}" PARENT_SCOPE)
endfunction()

# kz4_qtest_entry(<entries variable> <name> <argument>): appends one entry running the program
# with <argument> (a function, or function:row) to the entries' text.
function(kz4_qtest_entry entries_variable name argument)
  kz4_entries_quote(quoted_name "${name}")
  kz4_entries_quote(quoted_argument "${argument}")
  set(command "")
  foreach(word IN LISTS ARG_LAUNCHER ARG_PROGRAM)
    kz4_entries_quote(quoted "${word}")
    string(APPEND command " ${quoted}")
  endforeach()
  string(JOIN ";" environment ${ARG_ENVIRONMENT})
  string(JOIN ";" fixtures ${ARG_FIXTURES})
  kz4_entries_quote(quoted_environment "${environment}")
  set(entry "add_test(${quoted_name}${command} ${quoted_argument})\n")
  string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT ${quoted_environment})\n")
  if(fixtures)
    kz4_entries_quote(quoted_fixtures "${fixtures}")
    string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES FIXTURES_REQUIRED ${quoted_fixtures})\n")
  endif()
  set(${entries_variable} "${${entries_variable}}${entry}" PARENT_SCOPE)
endfunction()

function(kz4_qtest_discover)
  cmake_parse_arguments(ARG "" "NAME;PROGRAM;ENTRIES_FILE;TIMEOUT;CMAKE"
                        "FUNCTIONS;ROWS;LAUNCHER;ENVIRONMENT;FIXTURES" ${ARGN})
  kz4_entries_settings(settings "${kz4_qtest_discovery_file}" "${ARGN}")
  kz4_entries_current(current "${ARG_PROGRAM}" "${ARG_ENTRIES_FILE}" "${settings}")
  if(current)
    return()
  endif()
  if(NOT EXISTS "${ARG_PROGRAM}")
    # Not built (yet): one entry that fails and says so, as an unbuilt gtest program does.
    set(entries "")
    kz4_qtest_entry(entries "${ARG_NAME}_NOT_BUILT" "")
    kz4_entries_write("${ARG_ENTRIES_FILE}" "${entries}")
    return()
  endif()
  set(functions ${ARG_FUNCTIONS})
  if(NOT functions)
    kz4_qtest_ask(lines -functions)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "\\(\\)$" "" function "${line}")
      list(APPEND functions "${function}")
    endforeach()
  endif()
  set(ARG_DATATAGS "")
  if(ARG_ROWS)
    kz4_qtest_ask(ARG_DATATAGS -datatags)
  endif()
  set(entries "")
  foreach(function IN LISTS functions)
    set(rows "")
    if(function IN_LIST ARG_ROWS)
      kz4_qtest_rows(rows "${function}")
      if(NOT rows)
        message(FATAL_ERROR "${ARG_PROGRAM}: ${function} is to be split by row but has no data rows")
      endif()
    endif()
    if(rows)
      foreach(row IN LISTS rows)
        kz4_qtest_entry(entries "${ARG_NAME}.${function}:${row}" "${function}:${row}")
      endforeach()
    else()
      kz4_qtest_entry(entries "${ARG_NAME}.${function}" "${function}")
    endif()
  endforeach()
  kz4_entries_write("${ARG_ENTRIES_FILE}" "${entries}" "${settings}")
endfunction()
