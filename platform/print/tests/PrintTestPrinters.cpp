/*
 * Sets up a printers file for a test and reads the printed jobs back as text. Jobs goes through
 * the print layer's own loader, so it follows the setting in force when it is called. The PDF
 * helpers rely on the pdftotext program.
 */
#include "PrintTestPrinters.h"

#include "FilePrinters.h"
#include "RunProcess.h"

namespace kz4test {
namespace {

std::string PrintersFileText(const QStringList& names, const QString& defaultName) {
  std::string text = "# printers of the test\n";
  for (const QString& name : names) {
    text += "printer=" + name.toStdString() + "\n";
  }
  if (!defaultName.isEmpty()) {
    text += "default=" + defaultName.toStdString() + "\n";
  }
  return text;
}

}  // namespace

// The members are initialised in declaration order: the folder must exist before the file is
// written into it, and the setting needs the finished path.
PrintTestPrinters::PrintTestPrinters(const QStringList& names, const QString& defaultName)
    : m_file(m_folder.WriteFile("printers.conf", PrintersFileText(names, defaultName))),
      m_setting("KZ4_PRINTERS_FILE", m_file.string()) {}

std::vector<std::filesystem::path> PrintTestPrinters::Jobs(const QString& printer) const {
  const std::optional<kz4::print::FilePrinters> printers = kz4::print::LoadFilePrinters();
  return printers ? kz4::print::SpooledJobs(*printers, printer) : std::vector<std::filesystem::path>{};
}

std::string PdfText(const std::filesystem::path& pdf) {
  const ProcessResult result = RunProcess({"pdftotext", "-layout", pdf.string(), "-"});
  return result.exitCode == 0 ? result.out : std::string();
}

std::string PdfWords(const std::filesystem::path& pdf) {
  std::string words;
  for (const char c : PdfText(pdf)) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (!blank) {
      // A blank is added only after a word, so "\n a \n b" gives "a b"; a run at the end leaves
      // one blank.
      words += c;
    } else if (!words.empty() && words.back() != ' ') {
      words += ' ';
    }
  }
  return words;
}

}  // namespace kz4test
