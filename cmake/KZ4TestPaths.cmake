# The paths of the source and build trees that test code names in its compile definitions
# (NAME="<path>", NAME="$<TARGET_FILE:...>") are read when the test program runs, not compiled
# in: a compile line holding the checkout's own folder differs in every clone, and the compiler
# cache missed every test file of a clone in another folder. Each such definition becomes
# NAME=::kz4test::BuildPath("NAME") (tests/support/BuildPaths.h, which the compile line includes),
# and the values go into kz4-test-paths.txt beside the programs. Only test code is changed: the
# programs and libraries that link a test framework or the shared test support library.

set(kz4_build_paths_header ${PROJECT_SOURCE_DIR}/tests/support/BuildPaths.h)

# kz4_is_test_code(<target> <variable>): whether the target links a test framework or the shared
# test support library.
function(kz4_is_test_code target variable)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  set(test_code FALSE)
  foreach(library IN ITEMS GTest::gtest Qt6::Test kz4_test_support)
    if(library IN_LIST libraries OR library IN_LIST interface)
      set(test_code TRUE)
    endif()
  endforeach()
  set(${variable} ${test_code} PARENT_SCOPE)
endfunction()

# kz4_build_path_definition(<definition> <name variable> <value variable>): the name and value of
# a definition whose value is a path of the source or build tree or a target's file; empty
# otherwise.
function(kz4_build_path_definition definition name_variable value_variable)
  set(${name_variable} "" PARENT_SCOPE)
  if(NOT definition MATCHES "^([A-Za-z0-9_]+)=\"(.*)\"$")
    return()
  endif()
  set(name ${CMAKE_MATCH_1})
  set(value "${CMAKE_MATCH_2}")
  string(FIND "${value}" "${PROJECT_SOURCE_DIR}/" in_sources)
  string(FIND "${value}" "${PROJECT_BINARY_DIR}/" in_build)
  if(in_sources EQUAL 0 OR in_build EQUAL 0 OR value MATCHES "^\\$<TARGET_FILE:[^>]+>$")
    set(${name_variable} ${name} PARENT_SCOPE)
    set(${value_variable} "${value}" PARENT_SCOPE)
  endif()
endfunction()

# kz4_read_build_paths_of(<target> <property>): rewrites the target's path definitions in one
# definitions property, keeping each name's value in KZ4_BUILD_PATH_<name> (a name given two
# values stops the configuration); answers in KZ4_BUILD_PATHS_CHANGED whether any was rewritten.
function(kz4_read_build_paths_of target property)
  set(KZ4_BUILD_PATHS_CHANGED FALSE PARENT_SCOPE)
  get_target_property(definitions ${target} ${property})
  if(NOT definitions)
    return()
  endif()
  set(kept "")
  set(changed FALSE)
  foreach(definition IN LISTS definitions)
    kz4_build_path_definition("${definition}" name value)
    if(name STREQUAL "")
      list(APPEND kept "${definition}")
      continue()
    endif()
    get_property(known GLOBAL PROPERTY KZ4_BUILD_PATH_${name})
    if(known AND NOT known STREQUAL value)
      message(FATAL_ERROR "The test path ${name} is given two values: ${known} and ${value} (${target})")
    endif()
    if(NOT known)
      set_property(GLOBAL PROPERTY KZ4_BUILD_PATH_${name} "${value}")
      set_property(GLOBAL APPEND PROPERTY KZ4_BUILD_PATH_NAMES ${name})
    endif()
    list(APPEND kept "${name}=::kz4test::BuildPath(\"${name}\")")
    set(changed TRUE)
  endforeach()
  if(changed)
    set_target_properties(${target} PROPERTIES ${property} "${kept}")
  endif()
  set(KZ4_BUILD_PATHS_CHANGED ${changed} PARENT_SCOPE)
endfunction()

# kz4_read_test_paths_at_run_time(<directory>): rewrites the path definitions of the test code
# under the directory and writes kz4-test-paths.txt. Called last, when every target is known.
function(kz4_read_test_paths_at_run_time directory)
  kz4_targets_under(${directory} targets)
  foreach(target IN LISTS targets)
    kz4_is_test_code(${target} test_code)
    if(NOT test_code)
      continue()
    endif()
    kz4_read_build_paths_of(${target} COMPILE_DEFINITIONS)
    if(KZ4_BUILD_PATHS_CHANGED)
      set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS "SHELL:-include ${kz4_build_paths_header}")
    endif()
    kz4_read_build_paths_of(${target} INTERFACE_COMPILE_DEFINITIONS)
    if(KZ4_BUILD_PATHS_CHANGED)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_OPTIONS
                   "SHELL:-include ${kz4_build_paths_header}")
    endif()
  endforeach()
  get_property(names GLOBAL PROPERTY KZ4_BUILD_PATH_NAMES)
  set(content "")
  foreach(name IN LISTS names)
    get_property(value GLOBAL PROPERTY KZ4_BUILD_PATH_${name})
    string(APPEND content "${name}=${value}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kz4-test-paths.txt CONTENT "${content}")
endfunction()
