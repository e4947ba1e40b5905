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
  // Writes the report as a PDF file at the path: made in a folder of its own first, then written
  // beside the path and renamed over it, so a file there stays whole until the report is. 0 when
  // it was written; else the errno of the file system's refusal, or -1 when no PDF could be made.
  static int SaveAsPdf(const std::u16string& html, const std::u16string& path, const QString& title);
};
