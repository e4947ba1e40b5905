#include "ReportOutput.h"

#include <QFileInfo>
#include <QPrinter>
#include <QTextDocument>
#include <memory>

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

QString ReportOutput::SaveAsPdf(const std::u16string& html, const QString& path, const QString& title) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setDocName(title);
  PrintReport(html, printer);
  const QFileInfo written(path);
  return printer.printerState() != QPrinter::Error && written.isFile() && written.size() > 0 ? QString() : path;
}
