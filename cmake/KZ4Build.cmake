# Shared build settings and the helpers every folder uses to declare its targets and tests.
include(${CMAKE_CURRENT_LIST_DIR}/KZ4TestTrees.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/KZ4TestPaths.cmake)

add_compile_options(-Wall -Wextra)
# A shared library must resolve every symbol it uses when it is linked, not when it is loaded.
# (Not in the fuzz build: clang links the sanitizer runtimes into the fuzz programs only.)
if(NOT KZ4_FUZZ)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:--no-undefined>)
endif()
if(KZ4_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizer tree is built for its tests, and a report's stack needs only the line tables
  # of -g1: its objects are a quarter smaller.
  add_compile_options(-g1)
  # The libraries, where the tests spend their processor time (parsing, canonicalising and
  # digesting large documents), are optimised as the sanitizers advise: at -O0 they run two to
  # three times slower. The test programs' own code stays at -O0, which compiles fastest; tail
  # calls are kept as frames so that reports show every caller.
  add_compile_options(
    "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-O1;-fno-optimize-sibling-calls>")
endif()
# lld, where it is installed, links the trees' hundred and forty programs and libraries in a
# fraction of ld's time (in the plain tree, with its full debug information, a build from the
# compiler cache spent 300 s in ld's link steps, 140 s in lld's).
find_program(KZ4_LLD ld.lld)
if(KZ4_LLD)
  add_link_options(-fuse-ld=lld)
endif()
if(KZ4_FUZZ)
  # Everything the fuzz targets use is instrumented for coverage and the sanitizers; the fuzz
  # programs add the libFuzzer driver when they link (libs/xades/asn1/fuzz). Any sanitizer report
  # ends the run, so that it counts as a finding.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
endif()

# kz4_add_gtest(NAME <binary> SOURCES ... LIBS ... [FIXTURE <fixture>...] [ALONE <test>...]
#   [LOCK <resource> <regular expression>])
# One GoogleTest binary, its tests registered with ctest when ctest starts, each labelled with the
# build tree that runs it (tests/test-trees.txt); the entries whose names match LOCK's expression
# hold the resource while they run, so that ctest runs one of them at a time
# (KZ4GTestDiscovery.cmake: the short tests of a suite share an entry; a long one, and each test
# named in ALONE, has its own, under its GoogleTest name).
# Tests that need the test PKI or the loopback servers name those fixtures (http, ocsp and tsa
# include pki); all of them find the shared test folder through KZ4_TEST_ENV.
set(kz4_gtest_discovery_script ${CMAKE_CURRENT_LIST_DIR}/KZ4GTestDiscovery.cmake)
function(kz4_add_gtest)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;FIXTURE;ALONE;LOCK" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} kz4_test_support GTest::gtest GTest::gtest_main)
  # The program's tree, and its entries placed in the other one (KZ4TestTrees.cmake).
  kz4_test_tree(${ARG_NAME} tree tree_entries)
  kz4_test_program_runs_here(${ARG_NAME} ${tree} "${tree_entries}" runs_here)
  kz4_place_tests_here()
  if(NOT runs_here)
    return()
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_gtest_include.cmake)
  set(entries_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_gtest_entries.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${kz4_gtest_discovery_script}]==])
kz4_gtest_discover(
  NAME [==[${ARG_NAME}]==]
  PROGRAM [==[$<TARGET_FILE:${ARG_NAME}>]==]
  ENTRIES_FILE [==[${entries_file}]==]
  TIMES_FILE [==[${PROJECT_SOURCE_DIR}/tests/test-times.txt]==]
  GROUP_SIZE 10
  ENVIRONMENT [==[KZ4_TEST_ENV=${KZ4_TEST_ENV}]==]
  FIXTURES [==[${ARG_FIXTURE}]==]
  ALONE [==[${ARG_ALONE}]==]
  LOCK [==[${ARG_LOCK}]==]
  TREE ${tree}
  TREE_ENTRIES [==[${tree_entries}]==]
  CMAKE [==[${CMAKE_COMMAND}]==])
include([==[${entries_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# kz4_copy_into_program_folder(<target> <subfolder> <file>...)
# Copies files into a folder of the program folder in the build tree, laid out as an installation
# lays them out, under a target of their own that the program depends on.
function(kz4_copy_into_program_folder target subfolder)
  set(folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${subfolder})
  set(outputs "")
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME)
    list(APPEND outputs ${folder}/${name})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${ARGN} ${folder}
    DEPENDS ${ARGN}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  add_dependencies(Korvandel ${target})
endfunction()

# kz4_targets_under(<directory> <variable>)
# Sets the variable to every target declared in the directory and the directories below it.
function(kz4_targets_under directory variable)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kz4_targets_under(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

# kz4_build_with_install_runpath(<directory>)
# Every program and library under the directory that has an install search path (INSTALL_RPATH,
# "$ORIGIN" and the like) is built with it: the build tree lays everything out in one folder as
# the program folder does, so the same path serves, and installing copies the file as it was
# built and tested. Left to itself CMake builds such a target with the build tree's path and
# edits it on installation, keeping room for the edit with trailing ':' - empty elements, which
# the loader reads as the current folder.
function(kz4_build_with_install_runpath directory)
  kz4_targets_under(${directory} targets)
  foreach(target IN LISTS targets)
    get_target_property(runpath ${target} INSTALL_RPATH)
    if(runpath)
      set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    endif()
  endforeach()
endfunction()

# kz4_start_programs_with_sanitizer_defaults(<directory>)
# In the sanitizer tree every program under the directory is linked with the runtime options it
# starts with (cmake/sanitizer/SanitizerDefaults.c). The runtime takes them only from the program
# itself, not from a library it loads, so each program gets its own copy.
function(kz4_start_programs_with_sanitizer_defaults directory)
  if(NOT KZ4_SANITIZE)
    return()
  endif()
  add_library(kz4_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/cmake/sanitizer/SanitizerDefaults.c)
  kz4_targets_under(${directory} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:kz4_sanitizer_defaults>)
    endif()
  endforeach()
endfunction()

# kz4_compile_test_programs_unoptimised(<directory>)
# In a RelWithDebInfo tree the test programs under the directory (the programs that link
# GoogleTest or Qt Test) compile their code without optimisation and with line tables only, as
# the sanitizer tree (Debug) compiles every program: they are two thirds of a cold plain build's
# compile time, and at -O2 with full debug information each takes about three times as long. The
# libraries and the shipped programs keep the build type's flags; the few product sources a test
# program compiles into itself (the web host's consent dialog and control handles) are tested at
# -O0 there, as in the sanitizer tree. A Debug tree keeps its full debug information.
function(kz4_compile_test_programs_unoptimised directory)
  kz4_targets_under(${directory} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND ("GTest::gtest" IN_LIST libraries OR "Qt6::Test" IN_LIST libraries))
      target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>")
    endif()
  endforeach()
endfunction()
