// The verification report on paper or in a PDF file: the report's HTML laid out as a text
// document and printed on a printer of the print system, or written as PDF.
#pragma once

#include <QString>
#include <string>

class ReportOutput {
 public:
  // Prints the report on the printer of that name as a job with the title. An empty answer when
  // it was printed, else why not (in the print system's words).
  static QString Print(const std::u16string& html, const QString& printerName, const QString& title);
  // Writes the report as a PDF file at the path. An empty answer when it was written, else why
  // not.
  static QString SaveAsPdf(const std::u16string& html, const QString& path, const QString& title);
};
