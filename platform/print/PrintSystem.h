// The printers the program may print on, the default among them, and a QPrinter set up for one
// of them.
//
// Printers come from Qt's print support (the desktop's print system), or, when the setting
// KZ4_PRINTERS_FILE names a printers file (see FilePrinters.h), from that file: each job then
// becomes a PDF file in the file's spool folder. Tests and machines without a print system use
// the file.
//
// The default printer is the program's own: it starts as the print system's default and may be
// changed for this process only (SetDefaultPrinter); the user's desktop settings are never
// written. Every library loaded into the process sees the same default.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QPrinter;

namespace kz4::print {

// The names of the printers, in the print system's order.
QStringList PrinterNames();

// The program's default printer; empty when there is none.
QString DefaultPrinter();

// The print system's own default, whatever the program chose; empty when there is none.
QString SystemDefaultPrinter();

// Makes `name` the program's default; false, with nothing changed, when there is no such
// printer. The print system's default name (or an empty name) goes back to following it.
bool SetDefaultPrinter(const QString& name);

// A printer of that name, set up for a new job with the title; null when there is no such
// printer or it cannot take a job.
std::unique_ptr<QPrinter> OpenPrinter(const QString& name, const QString& jobTitle);

// Where the printer is and what it is, for the printer choice; empty when unknown.
QString PrinterLocation(const QString& name);
QString PrinterModel(const QString& name);

}  // namespace kz4::print
