# The details window of a verification run: its report, built from the run's findings, and the
# HTML view that shows it.
target_sources(KorvandelVerificationPages PRIVATE
  VerificationReport.cpp
  CDialogDescHtml.cpp
  CDialogDesc.cpp)
