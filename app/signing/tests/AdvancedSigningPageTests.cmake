# The advanced signing page and its runs under the offscreen platform, against the test PKI, the
# loopback time-stamp authority, OCSP responder and HTTP server, with xmlsec1, xadesjs and the
# engine checking every written file; its pictures under xvfb-run.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(AdvancedSigningPageTests tests/AdvancedSigningPageTest.cpp)
set_target_properties(AdvancedSigningPageTests PROPERTIES AUTOMOC ON)
target_link_libraries(AdvancedSigningPageTests PRIVATE KorvandelSigningPages kz4_certificate_test_support
  KZ4XAdES kz4_platform_certstore kz4_platform_base64 kz4_platform_openssl Qt6::Test Qt6::Widgets)
target_include_directories(AdvancedSigningPageTests PRIVATE
  ${PROJECT_SOURCE_DIR}/libs/xades/engine/tests ${PROJECT_SOURCE_DIR}/app/frame/history)
target_compile_definitions(AdvancedSigningPageTests PRIVATE
  KZ4_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data"
  KZ4_XADESJS_SCRIPT="${PROJECT_SOURCE_DIR}/tests/tools/run-xadesjs.sh"
  KZ4_XADESJS_DIR="${CMAKE_BINARY_DIR}/test-tools/xadesjs")
# Each test function runs as an entry of its own, AdvancedSigningPageTests.<function>, and each row of the
# long signedRuns too, AdvancedSigningPageTests.signedRuns:<row>.
kz4_add_qtest(NAME AdvancedSigningPageTests TARGET AdvancedSigningPageTests SPLIT ROWS signedRuns
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=offscreen
  FIXTURES pki tsa ocsp http)
if(KZ4_XVFB_RUN)
  kz4_add_qtest(NAME AdvancedSigningPageScreenshot TARGET AdvancedSigningPageTests FUNCTIONS screenshot screenshotNameChecks
    LAUNCHER ${KZ4_XVFB_RUN} -a
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=xcb
      "KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
    FIXTURES pki)
endif()
