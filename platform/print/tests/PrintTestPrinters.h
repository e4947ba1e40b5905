// A printers file of the print layer's file back end in a temporary folder, named by
// KZ4_PRINTERS_FILE while the object lives.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace kz4test {

class PrintTestPrinters {
 public:
  // The printers in order; `defaultName` empty: the file names no default.
  PrintTestPrinters(const QStringList& names, const QString& defaultName);

  std::filesystem::path file() const { return m_file; }
  std::filesystem::path spool() const { return m_folder.path() / "spool"; }
  // The PDF jobs spooled for the printer so far, oldest first.
  std::vector<std::filesystem::path> Jobs(const QString& printer) const;

 private:
  TempDir m_folder;
  std::filesystem::path m_file;
  ScopedEnv m_setting;
};

// The text of a PDF file as `pdftotext -layout` gives it; empty when it cannot be read.
std::string PdfText(const std::filesystem::path& pdf);
// The same with every run of blanks and line breaks made one blank: a line that the page
// wrapped reads as one.
std::string PdfWords(const std::filesystem::path& pdf);

}  // namespace kz4test
