# The history settings page and the embedded browser under the offscreen platform, and their
# pictures under xvfb-run. The browser's tests print through pdftotext, pdfinfo and pdftoppm
# (poppler-utils) and ask the loopback HTTP server's log whether it was ever asked.
foreach(screen HistorySettingsPage SimpleBrowser)
  add_executable(${screen}Tests ${screen}Test.cpp)
  set_target_properties(${screen}Tests PROPERTIES AUTOMOC ON)
  target_link_libraries(${screen}Tests PRIVATE kz4_certificate_test_support Qt6::Test Qt6::Widgets)
  add_test(NAME ${screen}Tests COMMAND ${screen}Tests)
  set_tests_properties(${screen}Tests PROPERTIES
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=offscreen")
  if(KZ4_XVFB_RUN)
    add_test(NAME ${screen}Screenshot
      COMMAND ${KZ4_XVFB_RUN} -a $<TARGET_FILE:${screen}Tests> screenshot)
    set_tests_properties(${screen}Screenshot PROPERTIES
      ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV};QT_QPA_PLATFORM=xcb;KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt")
  endif()
endforeach()
set_tests_properties(SimpleBrowserTests PROPERTIES FIXTURES_REQUIRED http)
