# The validation-data editor and its item dialogs under the offscreen platform, against the test
# PKI, the loopback time-stamp authority, OCSP responder and HTTP server, with xmlsec1, xadesjs
# and the analysis object checking every saved document; their pictures under xvfb-run.
find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
add_executable(ValidationDataEditorTests ${CMAKE_CURRENT_LIST_DIR}/ValidationDataEditorTest.cpp)
set_target_properties(ValidationDataEditorTests PROPERTIES AUTOMOC ON)
target_link_libraries(ValidationDataEditorTests PRIVATE KorvandelVerificationPages
  kz4_certificate_test_support KZ4XAdES kz4_platform_certstore kz4_platform_base64
  kz4_platform_openssl OpenSSL::Crypto Qt6::Test Qt6::Widgets)
target_include_directories(ValidationDataEditorTests PRIVATE
  ${PROJECT_SOURCE_DIR}/libs/xades/engine/tests)
target_compile_definitions(ValidationDataEditorTests PRIVATE
  KZ4_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data"
  KZ4_XADESJS_SCRIPT="${PROJECT_SOURCE_DIR}/tests/tools/run-xadesjs.sh"
  KZ4_XADESJS_DIR="${CMAKE_BINARY_DIR}/test-tools/xadesjs")
# Each test function runs as an entry of its own, ValidationDataEditorTests.<function>.
kz4_add_qtest(NAME ValidationDataEditorTests TARGET ValidationDataEditorTests SPLIT
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=offscreen
  FIXTURES pki tsa ocsp http)
if(KZ4_XVFB_RUN)
  kz4_add_qtest(NAME ValidationDataEditorScreenshot TARGET ValidationDataEditorTests FUNCTIONS screenshot
    LAUNCHER ${KZ4_XVFB_RUN} -a
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=xcb
      "KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
    FIXTURES pki tsa ocsp http)
endif()
