# Read by ctest when it starts (through the files kz4_add_gtest generates): asks a GoogleTest
# program for its tests and writes the ctest entries that run them into ENTRIES_FILE.
#
# Starting a test program costs the loader's relocations, and in the sanitizer tree the
# sanitizers' start and the leak check at exit: about a second of processor time, more than most
# tests take. So the short tests of a suite share an entry, GROUP_SIZE at most, run in one
# process. A test named in TIMES_FILE (the tests of two seconds or more of a plain run), and
# each test named in ALONE, keeps an entry of its own under the name GoogleTest's own
# registration gives it, so that no shared entry comes near the time limit and ctest can start
# the long ones first. The file is written again only when the program or the settings changed
# since, so ctest lists the program once per build of it.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/KZ4TestEntriesFile.cmake)

# kz4_gtest_list(<variable>): the program's tests as "<suite>.<test>|<name>" items, where the
# filter form is what --gtest_filter takes and the name is the ctest name (a value-parameterised
# test is named by its parameter's printed value, as CMake's GoogleTest module names it).
function(kz4_gtest_list variable)
  # Listing runs no test, so the leak check of a sanitizer build is off for it.
  execute_process(
    COMMAND ${ARG_CMAKE} -E env ${ARG_ENVIRONMENT} ASAN_OPTIONS=detect_leaks=0
            ${ARG_PROGRAM} --gtest_list_tests
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} --gtest_list_tests failed (${result}):\n${output}\n${errors}")
  endif()
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(tests "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #]+)( +# GetParam\\(\\) = (.*))?$" AND suite)
      set(test "${CMAKE_MATCH_1}")
      set(parameterised "${CMAKE_MATCH_2}")
      set(value "${CMAKE_MATCH_3}")
      set(name "${suite}.${test}")
      # A printed value holding an address would name the test differently in each run: such a
      # test keeps its index. (The copies above are needed: a MATCHES in a condition is evaluated
      # before the condition's other terms and empties CMAKE_MATCH_<n> when it fails.)
      if(NOT parameterised STREQUAL "" AND NOT value MATCHES "0x[0-9a-fA-F]+")
        string(REGEX REPLACE "/[0-9]+$" "/${value}" name "${name}")
      endif()
      list(APPEND tests "${suite}.${test}|${name}")
    endif()
  endforeach()
  set(${variable} "${tests}" PARENT_SCOPE)
endfunction()

# kz4_gtest_long_tests(<variable>): the names TIMES_FILE holds ("<name> <runs> <seconds>" lines).
function(kz4_gtest_long_tests variable)
  set(names "")
  if(EXISTS "${ARG_TIMES_FILE}")
    file(STRINGS "${ARG_TIMES_FILE}" lines REGEX "^[^ ].* [0-9]+ [0-9.]+$")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE " [0-9]+ [0-9.]+$" "" name "${line}")
      list(APPEND names "${name}")
    endforeach()
  endif()
  set(${variable} "${names}" PARENT_SCOPE)
endfunction()

# kz4_gtest_entry(<entries variable> <name> <skip regex> <argument>...): appends one entry
# running the program with the arguments.
function(kz4_gtest_entry entries_variable name skip_regex)
  kz4_entries_quote(quoted_name "${name}")
  set(command "")
  foreach(word IN LISTS ARG_PROGRAM ARGN)
    kz4_entries_quote(quoted "${word}")
    string(APPEND command " ${quoted}")
  endforeach()
  string(JOIN ";" environment ${ARG_ENVIRONMENT})
  kz4_entries_quote(quoted_environment "${environment}")
  kz4_entries_quote(quoted_skip "${skip_regex}")
  set(entry "add_test(${quoted_name}${command})\n")
  string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES ENVIRONMENT ${quoted_environment} SKIP_REGULAR_EXPRESSION ${quoted_skip})\n")
  if(ARG_FIXTURES)
    string(JOIN ";" fixtures ${ARG_FIXTURES})
    kz4_entries_quote(quoted_fixtures "${fixtures}")
    string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES FIXTURES_REQUIRED ${quoted_fixtures})\n")
  endif()
  if(name MATCHES "(^|[./])DISABLED_")
    string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES DISABLED TRUE)\n")
  endif()
  set(${entries_variable} "${${entries_variable}}${entry}" PARENT_SCOPE)
endfunction()

# kz4_gtest_group_entries(<entries variable> <suite> <filter>...): the entries of a suite's
# short tests, GROUP_SIZE to an entry: <suite>.*, or <suite>.*/1, /2, ... when there are more.
function(kz4_gtest_group_entries entries_variable suite)
  set(filters ${ARGN})
  list(LENGTH filters count)
  # A shared entry counts as skipped only when every test in it was skipped and none failed:
  # then GoogleTest's summary ends with the list of the skipped ones.
  set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
  set(part 0)
  set(first 0)
  while(first LESS count)
    math(EXPR part "${part} + 1")
    math(EXPR last "${first} + ${ARG_GROUP_SIZE} - 1")
    if(last GREATER_EQUAL count)
      math(EXPR last "${count} - 1")
    endif()
    set(members "")
    foreach(index RANGE ${first} ${last})
      list(GET filters ${index} filter)
      list(APPEND members "${filter}")
    endforeach()
    string(JOIN ":" joined ${members})
    set(name "${suite}.*")
    if(count GREATER ARG_GROUP_SIZE)
      string(APPEND name "/${part}")
    endif()
    kz4_gtest_entry(${entries_variable} "${name}" "${all_skipped}" "--gtest_filter=${joined}")
    math(EXPR first "${last} + 1")
  endwhile()
  set(${entries_variable} "${${entries_variable}}" PARENT_SCOPE)
endfunction()

function(kz4_gtest_discover)
  cmake_parse_arguments(ARG "" "NAME;PROGRAM;ENTRIES_FILE;TIMES_FILE;GROUP_SIZE;CMAKE"
                        "ENVIRONMENT;FIXTURES;ALONE" ${ARGN})
  set(times "")
  if(EXISTS "${ARG_TIMES_FILE}")
    file(READ "${ARG_TIMES_FILE}" times)
  endif()
  string(SHA256 settings "${ARGN}${times}")
  kz4_entries_current(current "${ARG_PROGRAM}" "${ARG_ENTRIES_FILE}" "${settings}")
  if(current)
    return()
  endif()
  set(entries "")
  if(NOT EXISTS "${ARG_PROGRAM}")
    # Not built (yet): one entry that fails and says so.
    kz4_gtest_entry(entries "${ARG_NAME}_NOT_BUILT" "")
    kz4_entries_write("${ARG_ENTRIES_FILE}" "${entries}")
    return()
  endif()
  kz4_gtest_list(tests)
  kz4_gtest_long_tests(long_tests)
  # Suites in the program's order, each with its short tests' filters.
  set(suites "")
  foreach(item IN LISTS tests)
    string(REGEX MATCH "^[^|]+" filter "${item}")
    string(REGEX REPLACE "^[^|]+\\|" "" name "${item}")
    string(REGEX REPLACE "\\.[^.]+$" "" suite "${filter}")
    if(name IN_LIST long_tests OR name IN_LIST ARG_ALONE OR name MATCHES "(^|[./])DISABLED_")
      kz4_gtest_entry(entries "${name}" "\\[  SKIPPED \\]" "--gtest_filter=${filter}"
                      "--gtest_also_run_disabled_tests")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(NOT suite IN_LIST suites)
      list(APPEND suites "${suite}")
      set(short_${key} "")
    endif()
    list(APPEND short_${key} "${filter}")
  endforeach()
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    kz4_gtest_group_entries(entries "${suite}" ${short_${key}})
  endforeach()
  kz4_entries_write("${ARG_ENTRIES_FILE}" "${entries}" "${settings}")
endfunction()
