# What the two discovery scripts (KZ4GTestDiscovery.cmake, KZ4QtTestDiscovery.cmake) share: asking
# the program for its tests, the quoting of the entries file they write for ctest, the tree label
# of each entry, and the record of the settings it was written with, so that a program is asked
# once per build of it.

set(kz4_entries_file_script "${CMAKE_CURRENT_LIST_FILE}")

# kz4_entries_ask(<variable> <option> [<setting>...]): what ARG_PROGRAM prints for <option>, run
# with ARG_ENVIRONMENT and the further settings. Listing runs no test, so the leak check of a
# sanitizer build is off for it: what the program holds when the listing ends is no finding of
# any test's. A program that fails to list ends ctest's start with its output.
function(kz4_entries_ask variable option)
  execute_process(
    COMMAND ${ARG_CMAKE} -E env ${ARG_ENVIRONMENT} ${ARGN} ASAN_OPTIONS=detect_leaks=0
            ${ARG_PROGRAM} ${option}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} ${option} failed (${result}):\n${output}\n${errors}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

# kz4_entries_quote(<variable> <text>): <text> as a bracket argument, for an entries file, with
# enough '=' that nothing in the text ends it.
function(kz4_entries_quote variable text)
  set(equals "==")
  string(FIND "${text}" "]${equals}]" at)
  while(NOT at EQUAL -1)
    string(APPEND equals "=")
    string(FIND "${text}" "]${equals}]" at)
  endwhile()
  set(${variable} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# kz4_entries_settings(<variable> <script> <text>): a digest of the entries' settings <text>,
# the discovery script and this file, so that a change to either writes the entries again.
function(kz4_entries_settings variable script text)
  file(READ "${script}" script_text)
  file(READ "${kz4_entries_file_script}" helpers_text)
  string(SHA256 digest "${text}${script_text}${helpers_text}")
  set(${variable} "${digest}" PARENT_SCOPE)
endfunction()

# kz4_entries_current(<variable> <program> <entries file> <settings>): TRUE in <variable> when
# the entries file was written after the program was built, with the same settings.
function(kz4_entries_current variable program entries_file settings)
  set(${variable} FALSE PARENT_SCOPE)
  if(EXISTS "${entries_file}" AND EXISTS "${entries_file}.settings"
     AND NOT "${program}" IS_NEWER_THAN "${entries_file}")
    file(READ "${entries_file}.settings" kept_settings)
    if(kept_settings STREQUAL settings)
      set(${variable} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# kz4_entries_write(<entries file> <entries> [<settings>]): writes the entries and the settings
# they were made with; without settings (a program not built yet) none are kept, so that the
# next start of ctest asks again.
function(kz4_entries_write entries_file entries)
  file(WRITE "${entries_file}" "${entries}")
  if(ARGC GREATER 2)
    file(WRITE "${entries_file}.settings" "${ARGV2}")
  else()
    file(REMOVE "${entries_file}.settings")
  endif()
endfunction()

# kz4_entries_tree(<variable> <name>): the build tree that runs the entry <name>: ARG_TREE, or the
# tree of the first (tree, expression) pair of ARG_TREE_ENTRIES whose expression the name matches
# (KZ4TestTrees.cmake).
function(kz4_entries_tree variable name)
  set(tree ${ARG_TREE})
  set(pairs ${ARG_TREE_ENTRIES})
  list(LENGTH pairs count)
  set(index 0)
  while(index LESS count)
    list(GET pairs ${index} pair_tree)
    math(EXPR index "${index} + 1")
    list(GET pairs ${index} expression)
    math(EXPR index "${index} + 1")
    if(name MATCHES "${expression}")
      set(tree ${pair_tree})
      break()
    endif()
  endwhile()
  set(${variable} ${tree} PARENT_SCOPE)
endfunction()

# kz4_entries_check_expressions(<name>...): stops ctest's start when an expression of
# ARG_TREE_ENTRIES matches none of the program's test names: a test renamed away from it would
# otherwise run, unnoticed, in the program's own tree.
function(kz4_entries_check_expressions)
  set(pairs ${ARG_TREE_ENTRIES})
  list(LENGTH pairs count)
  set(index 1)
  while(index LESS count)
    list(GET pairs ${index} expression)
    math(EXPR index "${index} + 2")
    set(matched FALSE)
    foreach(name IN LISTS ARGN)
      if(name MATCHES "${expression}")
        set(matched TRUE)
        break()
      endif()
    endforeach()
    if(NOT matched)
      message(FATAL_ERROR "${ARG_PROGRAM}: the expression '${expression}' that tests/test-trees.txt "
                          "gives it matches none of its tests")
    endif()
  endwhile()
endfunction()
