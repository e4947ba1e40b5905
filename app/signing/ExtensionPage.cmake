# The extension page: loading a signature file into its tree, the current and target forms, and
# the run of a countersignature or an extension with its stage workers, the save and the history.
target_sources(KorvandelSigningPages PRIVATE
  AppendStageWorkers.cpp
  CPropertyEasyAppend.cpp
  CPropertyEasyAppendLoad.cpp
  CPropertyEasyAppendForms.cpp
  CPropertyEasyAppendRun.cpp
  CPropertyEasyAppendEditor.cpp)
# The validation-data editor the page opens lives with the verification section's windows.
target_link_libraries(KorvandelSigningPages PUBLIC KorvandelVerificationPages)

if(KZ4_BUILD_TESTS)
  include(tests/ExtensionPageTests.cmake)
endif()
