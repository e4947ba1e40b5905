# The verification page and its question dialogs under the offscreen platform, against the test
# PKI, the loopback time-stamp authority and HTTP server, with the worker running each ticked
# signature; its pictures under xvfb-run.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(VerificationPageTests tests/VerificationPageTest.cpp)
set_target_properties(VerificationPageTests PROPERTIES AUTOMOC ON)
target_link_libraries(VerificationPageTests PRIVATE KorvandelVerificationPages kz4_certificate_test_support
  KZ4XAdES kz4_platform_certstore kz4_platform_base64 kz4_platform_openssl Qt6::Test Qt6::Widgets)
target_include_directories(VerificationPageTests PRIVATE ${PROJECT_SOURCE_DIR}/libs/xades/engine/tests)
target_compile_definitions(VerificationPageTests PRIVATE KZ4_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data")
add_test(NAME VerificationPageTests COMMAND VerificationPageTests)
set_tests_properties(VerificationPageTests PROPERTIES
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen"
  FIXTURES_REQUIRED "pki;tsa;ocsp;http")
if(KZ4_XVFB_RUN)
  add_test(NAME VerificationPageScreenshot
    COMMAND ${KZ4_XVFB_RUN} -a $<TARGET_FILE:VerificationPageTests> screenshot
            screenshotValuesAfterArchive screenshotLaterFormArchiveStamp screenshotRefusalsAndChanges)
  set_tests_properties(VerificationPageScreenshot PROPERTIES
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=xcb;KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
    FIXTURES_REQUIRED "pki;tsa;http")
endif()

# The run's one verdict over several signatures, through the same page and worker; its pictures
# under xvfb-run.
add_executable(VerificationVerdictTests tests/VerificationVerdictTest.cpp)
set_target_properties(VerificationVerdictTests PROPERTIES AUTOMOC ON)
target_link_libraries(VerificationVerdictTests PRIVATE KorvandelVerificationPages kz4_certificate_test_support
  KZ4XAdES kz4_platform_certstore kz4_platform_openssl Qt6::Test Qt6::Widgets)
target_include_directories(VerificationVerdictTests PRIVATE ${PROJECT_SOURCE_DIR}/libs/xades/engine/tests)
target_compile_definitions(VerificationVerdictTests PRIVATE KZ4_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data")
add_test(NAME VerificationVerdictTests COMMAND VerificationVerdictTests)
set_tests_properties(VerificationVerdictTests PROPERTIES
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen"
  FIXTURES_REQUIRED "pki;http")
if(KZ4_XVFB_RUN)
  add_test(NAME VerificationVerdictScreenshot
    COMMAND ${KZ4_XVFB_RUN} -a $<TARGET_FILE:VerificationVerdictTests> screenshotOneVerdict)
  set_tests_properties(VerificationVerdictScreenshot PROPERTIES
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=xcb;KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
    FIXTURES_REQUIRED "pki;http")
endif()
