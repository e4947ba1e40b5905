# Certificates in the program: the listing without a display; the chooser, the signing
# settings page and the certificate viewer under the offscreen platform, and their pictures
# under xvfb-run.
find_package(Qt6 REQUIRED COMPONENTS Test)
set(kz4_text_dat_file ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/text.dat)

add_library(kz4_certificate_test_support STATIC
  MadeCertificates.cpp CertificateScreens.cpp FrameFolders.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../texts/tests/FrameLog.cpp)
target_include_directories(kz4_certificate_test_support PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/../texts/tests)
target_link_libraries(kz4_certificate_test_support PUBLIC
  KorvandelFrameUi kz4_chooser_test_support kz4_test_support kz4_platform_certstore
  kz4_platform_openssl kz4_platform_text Qt6::Test)
target_compile_definitions(kz4_certificate_test_support PUBLIC KZ4_TEXT_DAT="${kz4_text_dat_file}")
add_dependencies(kz4_certificate_test_support kz4_text_dat)

kz4_add_gtest(NAME KorvandelCertificateTests
  SOURCES MyCertificateTest.cpp
  LIBS kz4_certificate_test_support KZ4XAdES
  FIXTURE pki)

find_program(KZ4_XVFB_RUN xvfb-run)
foreach(screen CertificateChooserDialog SigningSettingsPage CertificateViewerDialog
               ServerEntryDialog VerificationSettingsPage)
  add_executable(${screen}Tests ${screen}Test.cpp)
  set_target_properties(${screen}Tests PROPERTIES AUTOMOC ON)
  target_link_libraries(${screen}Tests PRIVATE kz4_certificate_test_support Qt6::Test Qt6::Widgets)
  # The chooser's tests bring a certificate in as a user does, with korvandel-certs.
  add_dependencies(${screen}Tests korvandel-certs)
  target_compile_definitions(${screen}Tests PRIVATE KZ4_CERTS_TOOL="$<TARGET_FILE:korvandel-certs>")
  add_test(NAME ${screen}Tests COMMAND ${screen}Tests)
  set_tests_properties(${screen}Tests PROPERTIES
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen"
    FIXTURES_REQUIRED pki)
  if(KZ4_XVFB_RUN)
    add_test(NAME ${screen}Screenshot
      COMMAND ${KZ4_XVFB_RUN} -a $<TARGET_FILE:${screen}Tests> screenshot)
    set_tests_properties(${screen}Screenshot PROPERTIES
      ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=xcb;KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
      FIXTURES_REQUIRED pki)
  endif()
endforeach()

# The time-stamp settings page and its server dialog: against the loopback time-stamp server,
# with the passwords in the private file, and once more in a session keyring run-with-keyring.sh
# starts for it (never the keyring of the session a run was started from); pictures under
# xvfb-run.
add_executable(TimeStampSettingsPageTests TimeStampSettingsPageTest.cpp)
set_target_properties(TimeStampSettingsPageTests PROPERTIES AUTOMOC ON)
target_link_libraries(TimeStampSettingsPageTests PRIVATE kz4_certificate_test_support KZ4XAdES
  kz4_http_session Qt6::Test Qt6::Widgets)
add_test(NAME TimeStampSettingsPageTests COMMAND TimeStampSettingsPageTests)
set_tests_properties(TimeStampSettingsPageTests PROPERTIES
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen"
  FIXTURES_REQUIRED "pki;tsa")
add_test(NAME TimeStampSettingsPageKeyring
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-with-keyring.sh $<TARGET_FILE:TimeStampSettingsPageTests>
          "passwordsEndToEnd:session keyring")
set_tests_properties(TimeStampSettingsPageKeyring PROPERTIES
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen"
  FIXTURES_REQUIRED "pki;tsa" SKIP_RETURN_CODE 77)
if(KZ4_XVFB_RUN)
  add_test(NAME TimeStampSettingsPageScreenshot
    COMMAND ${KZ4_XVFB_RUN} -a $<TARGET_FILE:TimeStampSettingsPageTests> screenshot)
  set_tests_properties(TimeStampSettingsPageScreenshot PROPERTIES
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=xcb;KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
    FIXTURES_REQUIRED pki)
endif()

# The server entry dialog tests its servers against the loopback HTTP server and OCSP responder.
set_tests_properties(ServerEntryDialogTests PROPERTIES FIXTURES_REQUIRED "pki;http;ocsp")
if(KZ4_XVFB_RUN)
  set_tests_properties(ServerEntryDialogScreenshot PROPERTIES FIXTURES_REQUIRED "pki;http;ocsp")
endif()

# The editable list and its cell editors under the offscreen platform.
kz4_add_frame_qt_test(KorvandelEditListTests EditListTest.cpp)

# What hostile servers and files can make the server entry dialog's Test accept.
add_executable(ServerEntryAttackTests ServerEntryAttackTest.cpp)
set_target_properties(ServerEntryAttackTests PROPERTIES AUTOMOC ON)
target_link_libraries(ServerEntryAttackTests PRIVATE kz4_certificate_test_support Qt6::Test Qt6::Widgets)
add_test(NAME ServerEntryAttackTests COMMAND ServerEntryAttackTests)
set_tests_properties(ServerEntryAttackTests PROPERTIES
  ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen"
  FIXTURES_REQUIRED "pki;http;ocsp")
