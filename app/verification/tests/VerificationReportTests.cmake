# The details report and its window: reports of crafted findings compared with whole pages; the
# window under a QApplication (offscreen); the report of a signature made, time-stamped by the
# loopback authority and verified by the worker at test time, pictured under xvfb-run; the one
# qualified answer of the signing question, the run, the details, the report and the footer.
find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
kz4_add_verification_test(NAME KorvandelReportTests FIXTURE pki tsa http
  SOURCES VerificationReportTest.cpp ReportWindowTest.cpp QualifiedScreensTest.cpp
          ${PROJECT_SOURCE_DIR}/libs/core/tests/ChainTestSupport.cpp
          ${PROJECT_SOURCE_DIR}/libs/core/tests/TestCertificates.cpp)
target_link_libraries(KorvandelReportTests PRIVATE KorvandelVerificationPages Qt6::Test Qt6::Widgets)
target_include_directories(KorvandelReportTests PRIVATE
  ${PROJECT_SOURCE_DIR}/libs/core/tests ${PROJECT_SOURCE_DIR}/platform/certstore/tests)
add_dependencies(KorvandelReportTests kz4_text_dat)
target_compile_definitions(KorvandelReportTests PRIVATE
  KZ4_TEXT_DAT="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/text.dat")

find_program(KZ4_XVFB_RUN xvfb-run)
if(KZ4_XVFB_RUN)
  add_test(NAME VerificationReportScreenshot
    COMMAND ${KZ4_XVFB_RUN} -a $<TARGET_FILE:KorvandelReportTests>
            --gtest_filter=VerifiedReportTest.*)
  set_tests_properties(VerificationReportScreenshot PROPERTIES
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=xcb;KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
    FIXTURES_REQUIRED "pki;tsa" KZ4_PROGRAM KorvandelReportTests)
endif()
