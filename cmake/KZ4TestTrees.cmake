# Which build tree runs each test entry. Every entry runs in exactly one of the two trees:
#   sanitize  the AddressSanitizer and UndefinedBehaviorSanitizer tree: the entries that run the
#             project's own code on outside input in their own process;
#   plain     the RelWithDebInfo tree: the entries whose time goes into other programs (browsers,
#             node, the peers' long comparison tables) or into pictures.
# tests/test-trees.txt says which, and an entry it does not place stops the configuration. Each
# entry carries its tree as its label, and tools/test.sh runs each tree's label in that tree
# (tests/tools/check-test-trees.py checks that every entry has one). A tree builds and registers
# only the test programs some of whose entries it runs.

set(kz4_test_trees_file ${PROJECT_SOURCE_DIR}/tests/test-trees.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kz4_test_trees_file})
# The tree whose label this build tree runs.
if(KZ4_SANITIZE)
  set(KZ4_TEST_TREE sanitize)
else()
  set(KZ4_TEST_TREE plain)
endif()
# A tree made for one side of the run builds and registers only the test programs of its own
# entries; a developer who wants every test in one tree (to run one of the other side's under a
# debugger, say) configures with KZ4_ALL_TESTS=ON, and ctest -L picks a side there too.
option(KZ4_ALL_TESTS "Build and register every test program, whichever tree runs its entries" OFF)

# Reads the list once into global properties: KZ4_TREE_<name> (the tree of a program or a test)
# and KZ4_TREE_ENTRIES_<program> (pairs of a tree and the expression its entries match).
function(kz4_read_test_trees)
  get_property(read GLOBAL PROPERTY KZ4_TEST_TREES_READ)
  if(read)
    return()
  endif()
  file(STRINGS ${kz4_test_trees_file} lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(sanitize|plain) +([^ ]+)( +(.+))?$")
      message(FATAL_ERROR "${kz4_test_trees_file}: not a tree and a name: ${line}")
    endif()
    set(tree ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_4)
      set_property(GLOBAL APPEND PROPERTY KZ4_TREE_ENTRIES_${name} ${tree} "${CMAKE_MATCH_4}")
    else()
      get_property(known GLOBAL PROPERTY KZ4_TREE_${name})
      if(known)
        message(FATAL_ERROR "${kz4_test_trees_file}: ${name} is placed twice")
      endif()
      set_property(GLOBAL PROPERTY KZ4_TREE_${name} ${tree})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY KZ4_TEST_TREES_READ TRUE)
endfunction()

# kz4_test_tree(<name> <tree variable> <entries variable>): the tree of a program or of a test
# registered directly, and the (tree, expression) pairs of the program's entries placed apart.
function(kz4_test_tree name tree_variable entries_variable)
  kz4_read_test_trees()
  get_property(tree GLOBAL PROPERTY KZ4_TREE_${name})
  if(NOT tree)
    message(FATAL_ERROR "The test ${name} runs in no tree: place it in ${kz4_test_trees_file}")
  endif()
  get_property(entries GLOBAL PROPERTY KZ4_TREE_ENTRIES_${name})
  set(${tree_variable} ${tree} PARENT_SCOPE)
  set(${entries_variable} "${entries}" PARENT_SCOPE)
endfunction()

# kz4_test_program_runs_here(<target> <tree> <entries> <variable>): answers whether this build
# tree builds and registers the program: when the program's tree or one of its placed-apart
# entries' is this one (or with KZ4_ALL_TESTS); such a program is noted as built here.
function(kz4_test_program_runs_here target tree entries variable)
  set(trees ${tree})
  foreach(item IN LISTS entries)
    if(item STREQUAL "sanitize" OR item STREQUAL "plain")
      list(APPEND trees ${item})
    endif()
  endforeach()
  set(runs FALSE)
  if(KZ4_ALL_TESTS OR KZ4_TEST_TREE IN_LIST trees)
    set(runs TRUE)
    set_property(GLOBAL APPEND PROPERTY KZ4_TEST_PROGRAMS_RUN_HERE ${target})
  endif()
  set(${variable} ${runs} PARENT_SCOPE)
endfunction()

# kz4_place_direct_tests(): labels every test this directory registered directly (not through
# a discovery script) with its tree; fixtures' set-up and clean-up entries run in whichever tree
# needs them. A test that runs a test program of another name names it in its KZ4_PROGRAM
# property, so that its tree builds that program. Called at the end of the directory
# (kz4_place_tests_here), when its tests are known.
function(kz4_place_direct_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} FIXTURES_SETUP setup)
    get_test_property(${test} FIXTURES_CLEANUP cleanup)
    get_test_property(${test} LABELS labels)
    if(setup OR cleanup OR labels)
      continue()
    endif()
    kz4_test_tree(${test} tree entries)
    set_tests_properties(${test} PROPERTIES LABELS ${tree})
    # The test program it runs: its own name's, or the one its KZ4_PROGRAM property names.
    get_test_property(${test} KZ4_PROGRAM program)
    if(NOT program AND TARGET ${test})
      set(program ${test})
    endif()
    if(program)
      kz4_test_program_runs_here(${program} ${tree} "" runs_here)
    endif()
  endforeach()
endfunction()

# kz4_place_tests_here(): places the tests of the current directory once it has been read. The
# registration helpers call it; a directory that registers tests with add_test alone calls it
# itself.
function(kz4_place_tests_here)
  get_property(placed DIRECTORY PROPERTY KZ4_TESTS_PLACED)
  if(NOT placed)
    set_property(DIRECTORY PROPERTY KZ4_TESTS_PLACED TRUE)
    cmake_language(DEFER CALL kz4_place_direct_tests)
  endif()
endfunction()

# kz4_leave_out_test_programs_run_elsewhere(<directory>): the test programs under the directory
# that this tree runs no entry of (programs that link a test framework and that no registration
# of this tree's entries noted) are built only when something asks for them. Called last, when
# every directory's tests are placed.
function(kz4_leave_out_test_programs_run_elsewhere directory)
  if(KZ4_ALL_TESTS)
    return()
  endif()
  get_property(run_here GLOBAL PROPERTY KZ4_TEST_PROGRAMS_RUN_HERE)
  kz4_targets_under(${directory} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST run_here
       AND ("GTest::gtest" IN_LIST libraries OR "Qt6::Test" IN_LIST libraries))
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endfunction()

# kz4_require_tests_placed(<directory>): stops the configuration when a directory under
# <directory> registered tests with add_test but never asked for them to be placed
# (kz4_place_tests_here): its tests would carry no tree. Called last, when every directory has
# been read.
function(kz4_require_tests_placed directory)
  get_property(tests DIRECTORY ${directory} PROPERTY TESTS)
  get_property(placed DIRECTORY ${directory} PROPERTY KZ4_TESTS_PLACED)
  if(tests AND NOT placed)
    message(FATAL_ERROR "${directory} registers tests that run in no tree (${tests}): call "
                        "kz4_place_tests_here() there and place them in ${kz4_test_trees_file}")
  endif()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kz4_require_tests_placed(${subdirectory})
  endforeach()
endfunction()
