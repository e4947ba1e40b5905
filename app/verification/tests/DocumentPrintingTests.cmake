# Printing of the signed document from the verification page under the offscreen platform, with
# the worker verifying a signature made at test time (test PKI, loopback servers) and the print
# layer's file back end in a temporary folder; its pictures under xvfb-run. A print library that
# records what it got stands in where the page's handling of the library's answers is tested.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_library(kz4_print_recording_stub MODULE tests/PrintRecordingStub.cpp)
set_target_properties(kz4_print_recording_stub PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stubs)

add_executable(DocumentPrintingTests tests/DocumentPrintingTest.cpp
  ${PROJECT_SOURCE_DIR}/platform/print/tests/PrintTestPrinters.cpp)
set_target_properties(DocumentPrintingTests PROPERTIES AUTOMOC ON)
target_link_libraries(DocumentPrintingTests PRIVATE KorvandelVerificationPages kz4_certificate_test_support
  KZ4XAdES kz4_platform_certstore kz4_platform_print kz4_platform_text Qt6::Test Qt6::Widgets)
target_include_directories(DocumentPrintingTests PRIVATE ${PROJECT_SOURCE_DIR}/libs/xades/engine/tests
  ${PROJECT_SOURCE_DIR}/platform/print/tests)
add_dependencies(DocumentPrintingTests kz4_prentix kz4_print_recording_stub kz4_prentix_stub_throws
  kz4_prentix_stub_no_entry)
target_compile_definitions(DocumentPrintingTests PRIVATE
  KZ4_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data"
  KZ4_PRENTIX="$<TARGET_FILE:kz4_prentix>"
  KZ4_PRINT_RECORDING_STUB="$<TARGET_FILE:kz4_print_recording_stub>"
  KZ4_STUB_THROWS="$<TARGET_FILE:kz4_prentix_stub_throws>"
  KZ4_STUB_NO_ENTRY="$<TARGET_FILE:kz4_prentix_stub_no_entry>")
add_test(NAME DocumentPrintingTests COMMAND DocumentPrintingTests)
set_tests_properties(DocumentPrintingTests PROPERTIES
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen"
  FIXTURES_REQUIRED "pki;tsa;ocsp;http")
if(KZ4_XVFB_RUN)
  add_test(NAME DocumentPrintingScreenshots
    COMMAND ${KZ4_XVFB_RUN} -a $<TARGET_FILE:DocumentPrintingTests> screenshots)
  set_tests_properties(DocumentPrintingScreenshots PROPERTIES
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=xcb;KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
    FIXTURES_REQUIRED "pki")
endif()
