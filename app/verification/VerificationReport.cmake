# The details window of a verification run: its report, built from the run's findings, the
# HTML view that shows it, and its print and PDF output.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport)
target_sources(KorvandelVerificationPages PRIVATE
  VerificationReport.cpp
  ReportHeading.cpp
  ReportOutput.cpp
  CDialogDescHtml.cpp
  CDialogDesc.cpp)
target_link_libraries(KorvandelVerificationPages PRIVATE kz4_platform_print Qt6::PrintSupport)
