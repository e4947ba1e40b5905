# What the two discovery scripts (KZ4GTestDiscovery.cmake, KZ4QtTestDiscovery.cmake) share: the
# quoting of the entries file they write for ctest, and the record of the settings it was
# written with, so that a program is asked for its tests once per build of it.

# kz4_entries_quote(<variable> <text>): <text> as a bracket argument, for an entries file.
function(kz4_entries_quote variable text)
  set(${variable} "[==[${text}]==]" PARENT_SCOPE)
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
