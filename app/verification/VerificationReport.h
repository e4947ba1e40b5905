// The details report of one verification run: one HTML table built from the run's findings.
// Plain texts of the findings (names, paths, references, times, library descriptions) are
// escaped for HTML; the time stamps' verdict lines are HTML of the worker's own and go in as
// they are. Headings and the words for missing data come from a text source, so the report is a
// function of the findings and the texts alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VerifyResult.h"

// Entry -> text of the report window's language table (entries 7 to 38 are read).
using ReportTextSource = std::function<std::u16string(int entry)>;

class VerificationReport {
 public:
  explicit VerificationReport(ReportTextSource texts);

  // The report window's table of the current language.
  static VerificationReport InCurrentLanguage();

  // The whole report of one signature: "<table ...>", the sections, "</table>".
  std::u16string Build(const VerifyResult& result) const;
  // The report of a run that verified several signatures: each one's report in the order
  // verified, a rule between them. No findings: the headings alone.
  std::u16string Build(const std::vector<const VerifyResult*>& results) const;

 private:
  std::u16string Text(int entry) const;

  ReportTextSource m_texts;
};
