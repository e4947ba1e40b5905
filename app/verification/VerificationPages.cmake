# The verification section's windows: the page, its report, printing and the dialogs the worker's
# questions open. Each screen lists its sources in a .cmake file of its own, included below.
# Registered in the main window by the program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(KorvandelVerificationPages STATIC
  VerificationPages.cpp)
target_include_directories(KorvandelVerificationPages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(KorvandelVerificationPages
  PUBLIC KorvandelVerification KorvandelFrameUi Qt6::Widgets
  PRIVATE KZ4XAdES)

include(VerificationPage.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/DocumentPrinting.cmake)

# The program's verification section shows the page.
target_link_libraries(Korvandel PRIVATE KorvandelVerificationPages)
include(${CMAKE_CURRENT_SOURCE_DIR}/VerificationReport.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ValidationDataEditor.cmake)
