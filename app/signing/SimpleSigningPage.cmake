# The simple signing page and its request: the page's controls on the facade, the stage workers
# and the check of embedded validation data. Registered in the main window by the program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(KorvandelSigningPages STATIC
  ValidationDataCheck.cpp
  RevocationCoverage.cpp
  ValidationDataBox.cpp
  SigningPageParts.cpp
  FittingSignatureFile.cpp
  DocumentOpening.cpp
  EasyStageWorkers.cpp
  CPropertyEasy.cpp
  CPropertyEasyRequest.cpp
  RefusedXmlDocument.cpp
  SigningPages.cpp)
target_include_directories(KorvandelSigningPages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(KorvandelSigningPages
  PUBLIC KorvandelSigning KorvandelFrameUi KorvandelVerification Qt6::Widgets
  PRIVATE KZ4XAdES kz4_platform_files kz4_platform_text)

if(KZ4_BUILD_TESTS)
  include(tests/SimpleSigningPageTests.cmake)
endif()

# The program's signing section shows the page.
target_link_libraries(Korvandel PRIVATE KorvandelSigningPages)
