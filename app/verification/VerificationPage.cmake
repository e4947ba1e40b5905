# The verification page with the dialogs its worker's questions open.
target_sources(KorvandelVerificationPages PRIVATE
  VerifySummary.cpp
  RunVerdict.cpp
  FindingsLanguage.cpp
  NodeDetails.cpp
  CDialogGetCrl.cpp
  CDialogLinkCrl.cpp
  FileVersion.cpp
  CPropertyEasyVerify.cpp
  CPropertyEasyVerifyLoad.cpp
  SignatureFileReading.cpp
  CPropertyEasyVerifyRun.cpp
  VerificationTimes.cpp
  CPropertyEasyVerifyPrint.cpp
  PrintedNotice.cpp
  TickedSignatures.cpp)

if(KZ4_BUILD_TESTS)
  include(tests/VerificationPageTests.cmake)
endif()
