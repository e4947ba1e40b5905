/*
 * Lays a report's HTML out as a text document and sends it to a QPrinter, which is either a real
 * printer or a PDF file. Both ways share one layout step and read the printer's state afterwards,
 * because that step returns no result of its own.
 */
#include "ReportOutput.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "FileUtilities.h"
#include "PrintSystem.h"
#include "QtText.h"

namespace {

void PrintReport(const std::u16string& html, QPrinter& printer) {
  QTextDocument document;
  document.setHtml(ToQString(html));
  document.print(&printer);
}

}  // namespace

QString ReportOutput::Print(const std::u16string& html, const QString& printerName, const QString& title) {
  const std::unique_ptr<QPrinter> printer = kz4::print::OpenPrinter(printerName, title);
  if (!printer) {
    return printerName;
  }
  PrintReport(html, *printer);
  return printer->printerState() == QPrinter::Error ? printerName : QString();
}

int ReportOutput::SaveAsPdf(const std::u16string& html, const std::u16string& path, const QString& title) {
  const QTemporaryDir folder;
  if (!folder.isValid()) {
    return -1;
  }
  const QString made = folder.filePath(QStringLiteral("report.pdf"));
  {
    // The printer lives only in this block, so it is gone before its file is read back.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(made);
    printer.setDocName(title);
    PrintReport(html, printer);
    if (printer.printerState() == QPrinter::Error) {
      return -1;
    }
  }
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(ToU16(made), bytes, kBaseAbsolute, u"") == 0) {
    return -1;
  }
  // Cleared first, so that a nonzero errno after a failed write is not left over from an earlier
  // call.
  errno = 0;
  if (WriteWholeFile(path, bytes) == 0) {
    return errno != 0 ? errno : -1;
  }
  return 0;
}
