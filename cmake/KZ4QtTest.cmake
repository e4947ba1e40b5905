# Registration of Qt Test programs with ctest.
#
# KZ4_TEST_TIMEOUT is the one time limit of a Qt test entry: ctest's, given to the entry as its
# TIMEOUT, and Qt Test's own function watchdog (QTEST_FUNCTION_TIMEOUT) is set to the same, so
# that a slow machine meets one limit, not Qt Test's shorter one first.
set(KZ4_TEST_TIMEOUT 600 CACHE STRING "Seconds a Qt test entry may take before ctest and Qt Test stop it")
set(kz4_qtest_discovery_script ${CMAKE_CURRENT_LIST_DIR}/KZ4QtTestDiscovery.cmake)

# kz4_add_qtest(NAME <test> TARGET <target> [SPLIT] [FUNCTIONS <slot>...] [ROWS <slot>...]
#   [LAUNCHER <command>...] [ENVIRONMENT <variable=value>...] [FIXTURES <fixture>...])
# Registers a Qt Test program. Without SPLIT it is one entry <test> running FUNCTIONS (all of the
# program's test functions when none are named). With SPLIT each test function is an entry of
# its own, <test>.<function>, so that no entry of a long program comes near the time limit; the
# functions are read from the program (-functions) when ctest starts, so a function added later
# is run without a change here. The slots named in ROWS are split further, one entry per data
# row, <test>.<function>:<row>. LAUNCHER goes before the program (xvfb-run -a for pictures).
function(kz4_add_qtest)
  cmake_parse_arguments(ARG "SPLIT" "NAME;TARGET" "FUNCTIONS;ROWS;LAUNCHER;ENVIRONMENT;FIXTURES" ${ARGN})
  set(environment ${ARG_ENVIRONMENT} "QTEST_FUNCTION_TIMEOUT=${KZ4_TEST_TIMEOUT}000")
  # The entries' tree (KZ4TestTrees.cmake): one for all of them, and the entries placed apart.
  kz4_test_tree(${ARG_NAME} tree tree_entries)
  kz4_test_program_runs_here(${ARG_TARGET} ${tree} "${tree_entries}" runs_here)
  kz4_place_tests_here()
  if(NOT runs_here)
    return()
  endif()
  if(NOT ARG_SPLIT)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${ARG_TARGET}> ${ARG_FUNCTIONS})
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${KZ4_TEST_TIMEOUT}
                         LABELS ${tree})
    if(ARG_FIXTURES)
      set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    return()
  endif()
  # The entries are written by the discovery script into a file that ctest reads; this file
  # hands the script what it needs.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_qtest_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_qtest_entries.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${kz4_qtest_discovery_script}]==])
kz4_qtest_discover(
  NAME [==[${ARG_NAME}]==]
  PROGRAM [==[$<TARGET_FILE:${ARG_TARGET}>]==]
  ENTRIES_FILE [==[${list_file}]==]
  FUNCTIONS [==[${ARG_FUNCTIONS}]==]
  ROWS [==[${ARG_ROWS}]==]
  LAUNCHER [==[${ARG_LAUNCHER}]==]
  ENVIRONMENT [==[${environment}]==]
  FIXTURES [==[${ARG_FIXTURES}]==]
  TIMEOUT ${KZ4_TEST_TIMEOUT}
  TREE ${tree}
  TREE_ENTRIES [==[${tree_entries}]==]
  CMAKE [==[${CMAKE_COMMAND}]==])
include([==[${list_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
