# Printing of the signed document from the verification page: the print command and the browser
# print command, the file choice, the footer and the progress window over the print call. The
# print library itself (platform/prentix) is built into the program folder with the program, and
# its help page on installing a document converter lies in the program folder's help.
target_sources(KorvandelVerificationPages PRIVATE
  CSelectFile.cpp
  PrintFooter.cpp
  PrintProgressDialog.cpp)
add_dependencies(Korvandel kz4_prentix)

set(KZ4_PRINT_HELP_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/help/printing.html)
kz4_copy_into_program_folder(kz4_print_help help ${KZ4_PRINT_HELP_SOURCE})

include(GNUInstallDirs)
install(TARGETS kz4_prentix LIBRARY DESTINATION ${KZ4_PROGRAM_FOLDER})
install(TARGETS kz4_platform_print LIBRARY DESTINATION ${KZ4_PROGRAM_FOLDER})
set_target_properties(kz4_platform_print PROPERTIES INSTALL_RPATH "$ORIGIN")
install(FILES ${KZ4_PRINT_HELP_SOURCE} DESTINATION ${KZ4_PROGRAM_FOLDER}/help)

if(KZ4_BUILD_TESTS)
  include(tests/DocumentPrintingTests.cmake)
endif()
