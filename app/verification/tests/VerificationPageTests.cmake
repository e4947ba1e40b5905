find_package(Qt6 REQUIRED COMPONENTS Test)

# kz4_add_verification_page_test(<name> <source> FIXTURES <fixture>... [SPLIT] [SCREENSHOT_TEST <test>
#   SCREENSHOT_FIXTURES <fixture>... SCREENSHOTS <slot>...])
# A Qt test program of the verification page under the offscreen platform, against the test PKI
# and the loopback servers the fixtures start; with SCREENSHOT_TEST, its picture slots run again
# under xvfb-run as that test. With SPLIT each test function (and each picture slot) is an entry
# of its own, <name>.<function> (see kz4_add_qtest).
function(kz4_add_verification_page_test name source)
  cmake_parse_arguments(ARG "SPLIT" "SCREENSHOT_TEST" "FIXTURES;SCREENSHOT_FIXTURES;SCREENSHOTS" ${ARGN})
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE KorvandelVerificationPages kz4_certificate_test_support
    KZ4XAdES kz4_platform_certstore kz4_platform_base64 kz4_platform_openssl Qt6::Test Qt6::Widgets)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/libs/xades/engine/tests)
  target_compile_definitions(${name} PRIVATE KZ4_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/data")
  set(split "")
  if(ARG_SPLIT)
    set(split SPLIT)
  endif()
  kz4_add_qtest(NAME ${name} TARGET ${name} ${split}
    ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=offscreen
    FIXTURES ${ARG_FIXTURES})
  if(KZ4_XVFB_RUN AND ARG_SCREENSHOT_TEST)
    kz4_add_qtest(NAME ${ARG_SCREENSHOT_TEST} TARGET ${name} ${split} FUNCTIONS ${ARG_SCREENSHOTS}
      LAUNCHER ${KZ4_XVFB_RUN} -a
      ENVIRONMENT "KZ4_TEST_ENV=${KZ4_TEST_ENV}" QT_QPA_PLATFORM=xcb
        "KZ4_CERTIFICATE_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-output"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/libs/core/chooser/tests/lsan-suppressions.txt"
      FIXTURES ${ARG_SCREENSHOT_FIXTURES})
  endif()
endfunction()

# The verification page and its question dialogs, with the worker running each ticked signature
# against the test PKI, the loopback time-stamp authority and HTTP server; its pictures under
# xvfb-run.
kz4_add_verification_page_test(VerificationPageTests tests/VerificationPageTest.cpp SPLIT
  FIXTURES pki tsa ocsp http
  SCREENSHOT_TEST VerificationPageScreenshot SCREENSHOT_FIXTURES pki tsa ocsp http
  SCREENSHOTS screenshot screenshotValuesAfterArchive screenshotLaterFormArchiveStamp screenshotRefusalsAndChanges
    screenshotChainVerdicts screenshotChosenTimeRevocation screenshotOcspQuestion screenshotRunParts
    revokedResponderSettlesNothing changedOnDiskBeforeRun signingTimesFitTheTree screenshotChangedFileMessages)

# The run's one verdict over several signatures and its progress while it runs, through the same
# page and worker; its pictures under xvfb-run.
kz4_add_verification_page_test(VerificationVerdictTests tests/VerificationVerdictTest.cpp
  FIXTURES pki http
  SCREENSHOT_TEST VerificationVerdictScreenshot SCREENSHOT_FIXTURES pki http
  SCREENSHOTS screenshotOneVerdict screenshotProgressAndSomeTicked screenshotAfterLanguageSwitch)

# An archived signature whose carried revocation lists expired since, verified at the current
# time and at its time stamp's time, through the same page and worker, with the loopback
# authority dating its stamps back; its pictures under xvfb-run.
kz4_add_verification_page_test(ArchivedSignatureTimeTests tests/ArchivedSignatureTimeTest.cpp
  FIXTURES pki tsa
  SCREENSHOT_TEST ArchivedSignatureTimeScreenshot SCREENSHOT_FIXTURES pki tsa
  SCREENSHOTS screenshotSettlingTime)

# The verification page's times in the computer's own zone (each row under a TZ of its own):
# the pickers, the current-date button, the stamp's time, a typed time and one before the stamp,
# against a revocation the signature's own answer tells; carried answers that settle nothing told
# on the page; its pictures west and east of UTC under xvfb-run.
kz4_add_verification_page_test(VerificationTimeZoneTests tests/VerificationTimeZoneTest.cpp
  FIXTURES pki tsa
  SCREENSHOT_TEST VerificationTimeZoneScreenshot SCREENSHOT_FIXTURES pki tsa
  SCREENSHOTS screenshotTimeZones)
# The archived signature's and the time zones' tests stamp their signatures back in time with
# the stamping probe under faketime.
foreach(stamped_back ArchivedSignatureTimeTests VerificationTimeZoneTests)
  add_dependencies(${stamped_back} KZ4StampingProbe)
  target_compile_definitions(${stamped_back} PRIVATE KZ4_STAMPING_PROBE="$<TARGET_FILE:KZ4StampingProbe>")
endforeach()

# The national trusted list on loopback deciding the signer's qualification on the page: its
# details and report with the list in date and past its next update; its pictures under xvfb-run.
kz4_add_verification_page_test(QualifiedListPageTests tests/QualifiedListPageTest.cpp
  FIXTURES pki http
  SCREENSHOT_TEST QualifiedListPageScreenshot SCREENSHOT_FIXTURES pki http
  SCREENSHOTS screenshotListPastNextUpdate)
