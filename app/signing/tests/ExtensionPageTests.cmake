# The extension page under the offscreen platform: loading, the tree, the forms and the runs of
# countersignatures and extensions against the test PKI, the loopback time-stamp authority, OCSP
# responder and HTTP server, with xmlsec1, xadesjs and the engine checking every written file;
# its pictures under xvfb-run.
find_package(Qt6 REQUIRED COMPONENTS Test)

# kz4_add_extension_page_test(<name> <sources>...)
# Each test function of the program runs as an entry of its own, <name>.<function>.
function(kz4_add_extension_page_test name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE KorvandelSigningPages kz4_certificate_test_support
    KZ4XAdES kz4_platform_certstore kz4_platform_base64 kz4_platform_openssl Qt6::Test Qt6::Widgets)
  target_include_directories(${name} PRIVATE
    ${PROJECT_SOURCE_DIR}/libs/xades/engine/tests ${PROJECT_SOURCE_DIR}/app/frame/history
    ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KZ4_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data"
    KZ4_XADESJS_SCRIPT="${PROJECT_SOURCE_DIR}/tests/tools/run-xadesjs.sh"
    KZ4_XADESJS_DIR="${CMAKE_BINARY_DIR}/test-tools/xadesjs")
  kz4_add_qtest(NAME ${name} TARGET ${name} SPLIT
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=offscreen
    FIXTURES pki tsa ocsp http)
endfunction()

# The page's controls, the loading of a file into the tree and the forms.
kz4_add_extension_page_test(ExtensionPageTests tests/ExtensionPageTest.cpp)
# Countersignatures and extensions end to end.
kz4_add_extension_page_test(ExtensionRunTests tests/ExtensionRunTest.cpp)
# Revocation values judged at the signature's time, on the extension and signing pages, under a
# PKI whose time-stamp authority shares the signer's root.
kz4_add_extension_page_test(RevocationPagesTests tests/RevocationPagesTest.cpp)
target_compile_definitions(RevocationPagesTests PRIVATE
  KZ4_SHARED_ROOT_PKI_SCRIPT="${PROJECT_SOURCE_DIR}/tests/pki/make-shared-root-pki.sh")
target_include_directories(RevocationPagesTests PRIVATE ${PROJECT_SOURCE_DIR}/app/verification/tests)

if(KZ4_XVFB_RUN)
  set(kz4_extension_screenshot_environment "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=xcb
    "KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt")
  kz4_add_qtest(NAME ExtensionPageScreenshot TARGET ExtensionPageTests FUNCTIONS screenshot screenshotAnswers
    LAUNCHER ${KZ4_XVFB_RUN} -a ENVIRONMENT ${kz4_extension_screenshot_environment}
    FIXTURES pki tsa ocsp)
  kz4_add_qtest(NAME RevocationPagesScreenshot TARGET RevocationPagesTests FUNCTIONS screenshot
    LAUNCHER ${KZ4_XVFB_RUN} -a ENVIRONMENT ${kz4_extension_screenshot_environment}
    FIXTURES pki tsa ocsp)
  kz4_add_qtest(NAME ExtensionRunScreenshot TARGET ExtensionRunTests FUNCTIONS screenshot screenshotTwoSignatures screenshotNameTooLong screenshotArchiveCover
    LAUNCHER ${KZ4_XVFB_RUN} -a ENVIRONMENT ${kz4_extension_screenshot_environment}
    FIXTURES pki tsa ocsp)
endif()
