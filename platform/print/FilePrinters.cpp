/*
 * Reads a list of printers from a settings file and keeps each printer's jobs as numbered PDF
 * files in a folder of its own. LoadFilePrinters builds the FilePrinters value that the other
 * functions work from. NewSpoolFile asks SpooledJobs for the jobs already there, takes the next
 * number and creates an empty file to reserve it. JobNumber defines for both which files count as
 * jobs.
 */
#include "FilePrinters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include "LibrarySettings.h"

namespace kz4::print {
namespace {

namespace fs = std::filesystem;

// A printers file is a few lines; a larger one is not read.
constexpr uintmax_t kMaxFileBytes = 64 * 1024;
// Job numbers tried before giving up on a spool folder that keeps refusing new files.
constexpr int kMaxJobNumber = 100000;

QString Trimmed(const std::string& text) { return QString::fromUtf8(text).trimmed(); }

bool IsSafeName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

fs::path PrinterFolder(const FilePrinters& printers, const QString& name) {
  return printers.spool / fs::path(name.toStdString());
}

// Gives 12 for "job-12.pdf" and 0 for anything that is not a job. In "job-x.pdf" stoi finds no
// number and throws, as it does for one too large for int; both end as 0.
int JobNumber(const fs::path& file) {
  const std::string stem = file.stem().string();
  if (file.extension() != ".pdf" || stem.rfind("job-", 0) != 0) {
    return 0;
  }
  try {
    return std::stoi(stem.substr(4));
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::optional<FilePrinters> LoadFilePrinters() {
  const std::optional<std::string> setting = kz4::settings::Lookup("KZ4_PRINTERS_FILE");
  if (!setting) {
    return std::nullopt;
  }
  const fs::path file(*setting);
  FilePrinters printers;
  printers.spool = file.parent_path() / "spool";
  std::error_code error;
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kMaxFileBytes) {
    // Differs from the empty optional above: the setting is there, so the caller gets a file back
    // end with no printers.
    return printers;
  }
  std::ifstream in(file, std::ios::binary);
  std::string line;
  QString defaultName;
  while (std::getline(in, line)) {
    // Only the first "=" divides the line, so a value may contain further ones.
    const size_t equals = line.find('=');
    const QString key = Trimmed(line.substr(0, equals));
    if (equals == std::string::npos || key.isEmpty() || key.startsWith(u'#')) {
      continue;
    }
    const QString value = Trimmed(line.substr(equals + 1));
    // A printer listed twice is kept once, at its first place.
    if (key == QLatin1String("printer") && IsSafeName(value) && !printers.names.contains(value)) {
      printers.names.append(value);
    } else if (key == QLatin1String("default")) {
      defaultName = value;
    } else if (key == QLatin1String("spool") && !value.isEmpty()) {
      printers.spool = fs::path(value.toStdString());
    }
  }
  // Checked only after the whole file is read, so the "default" line may stand before the
  // "printer" line it refers to.
  if (printers.names.contains(defaultName)) {
    printers.defaultName = defaultName;
  }
  return printers;
}

std::filesystem::path NewSpoolFile(const FilePrinters& printers, const QString& name) {
  if (!printers.names.contains(name)) {
    return {};
  }
  const fs::path folder = PrinterFolder(printers, name);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return {};
  }
  int next = 1;
  // One above the highest number, so gaps are not filled: with jobs 1 and 4 the next is 5.
  for (const fs::path& job : SpooledJobs(printers, name)) {
    next = std::max(next, JobNumber(job) + 1);
  }
  for (; next < kMaxJobNumber; ++next) {
    const fs::path job = folder / ("job-" + std::to_string(next) + ".pdf");
    // Made exclusively: a job that another process spooled at the same moment keeps its file.
    const int fd = ::open(job.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return job;
    }
    // A taken number leads on to the next one; any other error would most likely repeat, so the
    // search ends.
    if (errno != EEXIST) {
      return {};
    }
  }
  return {};
}

std::vector<std::filesystem::path> SpooledJobs(const FilePrinters& printers, const QString& name) {
  std::vector<fs::path> jobs;
  std::error_code error;
  // A printer without a folder yet sets `error` and yields an empty range, hence no jobs.
  for (const fs::directory_entry& entry : fs::directory_iterator(PrinterFolder(printers, name), error)) {
    if (JobNumber(entry.path()) > 0) {
      jobs.push_back(entry.path());
    }
  }
  // Sorted by number, since by name "job-10.pdf" would come before "job-2.pdf".
  std::sort(jobs.begin(), jobs.end(),
            [](const fs::path& a, const fs::path& b) { return JobNumber(a) < JobNumber(b); });
  return jobs;
}

}  // namespace kz4::print
