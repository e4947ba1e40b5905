# Read by ctest when it starts (through the files kz4_add_gtest generates): asks a GoogleTest
# program for its tests and writes the ctest entries that run them into ENTRIES_FILE.
#
# Starting a test program costs the loader's relocations, and in the sanitizer tree the
# sanitizers' start and the leak check at exit: about a second of processor time, more than most
# tests take. So the short tests of a suite share an entry, GROUP_SIZE at most, run in one
# process. A test named in TIMES_FILE (the tests of two seconds or more of a plain run), and
# each test named in ALONE, keeps an entry of its own under the name GoogleTest's own
# registration gives it, so that no shared entry comes near the time limit and ctest can start
# the long ones first; so does a test that tests/test-trees.txt places in another tree than its
# suite's shared entry. The file is written again only when the program or the settings changed
# since, so ctest lists the program once per build of it.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/KZ4TestEntriesFile.cmake)
set(kz4_gtest_discovery_file "${CMAKE_CURRENT_LIST_FILE}")

# Brackets in a printed parameter would keep a list from being split there, so the listing's
# brackets are held as these words while it is read.
set(kz4_gtest_open_bracket "__kz4_open_bracket__")
set(kz4_gtest_close_bracket "__kz4_close_bracket__")

# kz4_gtest_listing(<variable>): the lines of the program's --gtest_list_tests, as a list.
function(kz4_gtest_listing variable)
  kz4_entries_ask(output --gtest_list_tests)
  string(REPLACE "[" "${kz4_gtest_open_bracket}" output "${output}")
  string(REPLACE "]" "${kz4_gtest_close_bracket}" output "${output}")
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# kz4_gtest_name(<variable> <suite> <test> <printed value>): the ctest name of a test, as CMake's
# GoogleTest module names it: a value-parameterised test by its parameter's printed value. A value
# holding an address would name the test differently in each run: such a test keeps its index.
function(kz4_gtest_name variable suite test value)
  set(name "${suite}.${test}")
  if(NOT value STREQUAL "" AND NOT value MATCHES "0x[0-9a-fA-F]+")
    string(REGEX REPLACE "/[0-9]+$" "" name "${name}")
    string(APPEND name "/${value}")
  endif()
  string(REPLACE "${kz4_gtest_open_bracket}" "[" name "${name}")
  string(REPLACE "${kz4_gtest_close_bracket}" "]" name "${name}")
  set(${variable} "${name}" PARENT_SCOPE)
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

# kz4_gtest_entry(<entries variable> <name> <skip regex> <disabled> <argument>...): appends one
# entry running the program with the arguments.
function(kz4_gtest_entry entries_variable name skip_regex disabled)
  kz4_entries_quote(quoted_name "${name}")
  set(command "")
  foreach(word IN LISTS ARG_PROGRAM ARGN)
    kz4_entries_quote(quoted "${word}")
    string(APPEND command " ${quoted}")
  endforeach()
  string(JOIN ";" environment ${ARG_ENVIRONMENT})
  kz4_entries_quote(quoted_environment "${environment}")
  kz4_entries_quote(quoted_skip "${skip_regex}")
  kz4_entries_tree(tree "${name}")
  set(entry "add_test(${quoted_name}${command})\n")
  string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES ENVIRONMENT ${quoted_environment} SKIP_REGULAR_EXPRESSION ${quoted_skip} LABELS ${tree})\n")
  if(ARG_FIXTURES)
    string(JOIN ";" fixtures ${ARG_FIXTURES})
    kz4_entries_quote(quoted_fixtures "${fixtures}")
    string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES FIXTURES_REQUIRED ${quoted_fixtures})\n")
  endif()
  if(disabled)
    string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES DISABLED TRUE)\n")
  endif()
  if(ARG_LOCK)
    list(GET ARG_LOCK 0 resource)
    list(GET ARG_LOCK 1 expression)
    if(name MATCHES "${expression}")
      string(APPEND entry "set_tests_properties(${quoted_name} PROPERTIES RESOURCE_LOCK ${resource})\n")
    endif()
  endif()
  set(${entries_variable} "${${entries_variable}}${entry}" PARENT_SCOPE)
endfunction()

# kz4_gtest_group_entries(<entries variable> <suite> <filter>...): the entries of a suite's
# short tests, GROUP_SIZE to an entry, named "<suite>.* (<program>)", or with /1, /2, ... behind
# the star when there are more (the program's name keeps apart a suite two programs share).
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
    kz4_gtest_entry(${entries_variable} "${name} (${ARG_NAME})" "${all_skipped}" FALSE
                    "--gtest_filter=${joined}")
    math(EXPR first "${last} + 1")
  endwhile()
  set(${entries_variable} "${${entries_variable}}" PARENT_SCOPE)
endfunction()

function(kz4_gtest_discover)
  cmake_parse_arguments(ARG "" "NAME;PROGRAM;ENTRIES_FILE;TIMES_FILE;GROUP_SIZE;CMAKE;TREE"
                        "ENVIRONMENT;FIXTURES;ALONE;TREE_ENTRIES;LOCK" ${ARGN})
  set(times "")
  if(EXISTS "${ARG_TIMES_FILE}")
    file(READ "${ARG_TIMES_FILE}" times)
  endif()
  kz4_entries_settings(settings "${kz4_gtest_discovery_file}" "${ARGN}${times}")
  kz4_entries_current(current "${ARG_PROGRAM}" "${ARG_ENTRIES_FILE}" "${settings}")
  if(current)
    return()
  endif()
  set(entries "")
  if(NOT EXISTS "${ARG_PROGRAM}")
    # Not built (yet): one entry that fails and says so.
    kz4_gtest_entry(entries "${ARG_NAME}_NOT_BUILT" "" FALSE)
    kz4_entries_write("${ARG_ENTRIES_FILE}" "${entries}")
    return()
  endif()
  kz4_gtest_listing(lines)
  kz4_gtest_long_tests(long_tests)
  # GoogleTest lists a suite's tests together, under the suite's line: the short ones are
  # gathered until the next suite begins.
  set(suite "")
  set(short "")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(next_suite "${CMAKE_MATCH_1}")
      if(short)
        kz4_gtest_group_entries(entries "${suite}" ${short})
      endif()
      set(suite "${next_suite}")
      set(short "")
    elseif(line MATCHES "^  ([^ #]+)( +# GetParam\\(\\) = (.*))?$" AND suite)
      set(filter "${suite}.${CMAKE_MATCH_1}")
      kz4_gtest_name(name "${suite}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_3}")
      set(disabled FALSE)
      if(filter MATCHES "(^|[./])DISABLED_")
        set(disabled TRUE)
      endif()
      # A test placed in another tree than its suite's shared entry keeps an entry of its own,
      # so that its tree never hangs on whether its time made it long.
      kz4_entries_tree(own_tree "${name}")
      kz4_entries_tree(suite_tree "${suite}.* (${ARG_NAME})")
      string(REPLACE "[" "${kz4_gtest_open_bracket}" listed "${name}")
      string(REPLACE "]" "${kz4_gtest_close_bracket}" listed "${listed}")
      list(APPEND names "${listed}")
      if(disabled OR name IN_LIST long_tests OR name IN_LIST ARG_ALONE
         OR NOT own_tree STREQUAL suite_tree)
        kz4_gtest_entry(entries "${name}" "\\[  SKIPPED \\]" ${disabled} "--gtest_filter=${filter}"
                        "--gtest_also_run_disabled_tests")
      else()
        list(APPEND short "${filter}")
      endif()
    endif()
  endforeach()
  if(short)
    kz4_gtest_group_entries(entries "${suite}" ${short})
  endif()
  kz4_entries_check_expressions(${names})
  kz4_entries_write("${ARG_ENTRIES_FILE}" "${entries}" "${settings}")
endfunction()
