// The print layer's file back end: printers listed in a settings file, jobs written as PDF files.
//
// The file (named by the setting KZ4_PRINTERS_FILE) holds "name=value" lines; blank lines and
// lines starting with "#" are ignored:
//   printer=<name>     one line per printer, in the order shown
//   default=<name>     the default printer (optional; must be one of the printers)
//   spool=<folder>     where jobs go (optional; "spool" beside the file by default)
// A job of printer P is the file <spool>/<P>/job-<n>.pdf, n counting from 1. A printer name that
// could leave the spool folder (holding "/" or being "." or "..") is not taken.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

namespace kz4::print {

struct FilePrinters {
  QStringList names;
  QString defaultName;
  std::filesystem::path spool;
};

// The printers of the file the setting names; nothing when the setting is not set. A file that
// cannot be read gives no printers.
std::optional<FilePrinters> LoadFilePrinters();

// Creates the next job file of the printer (empty, so two jobs never share a name); empty path
// when the folder or the file cannot be made.
std::filesystem::path NewSpoolFile(const FilePrinters& printers, const QString& name);

// The job files of one printer, oldest first.
std::vector<std::filesystem::path> SpooledJobs(const FilePrinters& printers, const QString& name);

}  // namespace kz4::print
