/*
 * Answers questions about printers and opens print jobs from one of two sources: each call asks
 * LoadFilePrinters first and turns to Qt's printer information only when that gives no value. The
 * chosen default name, guarded by a mutex, is the one thing kept here between calls.
 * DefaultPrinter checks it against the current printers each time it is asked, while OpenPrinter
 * takes the name it is given and does not consult the default.
 */
#include "PrintSystem.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <mutex>

#include "FilePrinters.h"

namespace kz4::print {
namespace {

// The program's choice of default printer, shared by every thread and library of the process;
// empty: the print system's default.
struct ChosenDefault {
  std::mutex lock;
  QString name;
};

ChosenDefault& Chosen() {
  static ChosenDefault chosen;
  return chosen;
}

// Copies the name under the lock, so that callers can query the printers without holding it.
QString ChosenName() {
  ChosenDefault& chosen = Chosen();
  const std::lock_guard<std::mutex> hold(chosen.lock);
  return chosen.name;
}

}  // namespace

QStringList PrinterNames() {
  if (const std::optional<FilePrinters> printers = LoadFilePrinters()) {
    return printers->names;
  }
  return QPrinterInfo::availablePrinterNames();
}

QString SystemDefaultPrinter() {
  if (const std::optional<FilePrinters> printers = LoadFilePrinters()) {
    return printers->defaultName;
  }
  return QPrinterInfo::defaultPrinterName();
}

QString DefaultPrinter() {
  const QString chosen = ChosenName();
  // A chosen printer that has gone away leaves the print system's default in charge.
  if (!chosen.isEmpty() && PrinterNames().contains(chosen)) {
    return chosen;
  }
  return SystemDefaultPrinter();
}

bool SetDefaultPrinter(const QString& name) {
  // Choosing the system default by name is stored as an empty name, not pinned: if that default
  // later moves from A to B, DefaultPrinter gives B.
  const bool follow = name.isEmpty() || name == SystemDefaultPrinter();
  if (!follow && !PrinterNames().contains(name)) {
    return false;
  }
  // Locked only after the lookups, so a slow print system does not hold up other readers of the
  // choice.
  ChosenDefault& chosen = Chosen();
  const std::lock_guard<std::mutex> hold(chosen.lock);
  chosen.name = follow ? QString() : name;
  return true;
}

std::unique_ptr<QPrinter> OpenPrinter(const QString& name, const QString& jobTitle) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(jobTitle);
  if (const std::optional<FilePrinters> printers = LoadFilePrinters()) {
    const std::filesystem::path job = NewSpoolFile(*printers, name);
    if (job.empty()) {
      return nullptr;
    }
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(job.string()));
    return printer;
  }
  if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name)) {
    return nullptr;
  }
  printer->setPrinterName(name);
  // The conditional builds a new unique_ptr from its operand, so the local must be moved
  // explicitly; it cannot be copied.
  return printer->isValid() ? std::move(printer) : nullptr;
}

QString PrinterLocation(const QString& name) {
  if (const std::optional<FilePrinters> printers = LoadFilePrinters()) {
    return printers->names.contains(name)
               ? QString::fromStdString((printers->spool / name.toStdString()).string())
               : QString();
  }
  return QPrinterInfo::printerInfo(name).location();
}

QString PrinterModel(const QString& name) {
  if (const std::optional<FilePrinters> printers = LoadFilePrinters()) {
    return printers->names.contains(name) ? QStringLiteral("PDF") : QString();
  }
  return QPrinterInfo::printerInfo(name).makeAndModel();
}

}  // namespace kz4::print
