# The advanced signing page and its run: a list of files under one signature, signed, stamped
# and extended on workers of the page's job. Part of the signing pages the program registers.
target_sources(KorvandelSigningPages PRIVATE
  AdvStageWorkers.cpp
  CPropertyAdvSign.cpp
  CPropertyAdvSignRun.cpp)

if(KZ4_BUILD_TESTS)
  include(tests/AdvancedSigningPageTests.cmake)
endif()
