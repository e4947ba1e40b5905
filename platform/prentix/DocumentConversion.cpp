#include "DocumentConversion.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include "LibrarySettings.h"
#include "PrintCancel.h"
#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kDefaultTimeoutSeconds = 120;
// Pictures at this resolution print sharp on paper and stay small enough to hold.
constexpr int kPictureDpi = 150;

std::chrono::seconds TimeLimit() {
  return std::chrono::seconds(
      kz4::settings::LookupPositive("KZ4_CONVERTER_TIMEOUT").value_or(kDefaultTimeoutSeconds));
}

// Runs one of the converter's tools in the job's folder, with a home of its own, so nothing of
// the user's profile is touched, and its output in the job's log; a cancel request of the print
// layer ends it.
PrintResult RunTool(const std::vector<std::string>& arguments, const fs::path& folder, const fs::path& home,
                    const fs::path& log, std::chrono::seconds limit) {
  kz4::process::RunRequest request;
  request.arguments = arguments;
  request.deadline = limit;
  request.folder = folder;
  request.output = log;
  request.home = home;
  request.cancelled = &kz4::print::PrintCancelled;
  const kz4::process::RunResult result = kz4::process::RunWithDeadline(request);
  if (result.Succeeded()) {
    return kPrinted;
  }
  return result.outcome == kz4::process::RunOutcome::Cancelled ? kCancelled : kConversionFailed;
}

// The page number of "page-<n>.png", 0 for anything else.
int PageNumber(const QString& name) {
  if (!name.startsWith(QLatin1String("page-")) || !name.endsWith(QLatin1String(".png"))) {
    return 0;
  }
  return name.mid(5, name.size() - 9).toInt();
}

}  // namespace

PrintResult ConvertToPagePictures(const fs::path& document, const kz4::print::ConverterTools& tools,
                                  const fs::path& folder, QStringList& outPictures) {
  const fs::path home = folder / "home";
  const fs::path output = folder / "output";
  const fs::path pages = folder / "pages";
  const fs::path log = folder / "tools.log";
  std::error_code error;
  for (const fs::path& made : {home, output, pages}) {
    fs::create_directory(made, error);
    if (error) {
      return kConversionFailed;
    }
  }
  // The extension in lower case: the converter picks its import filter by it.
  std::string extension = document.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const fs::path copy = folder / ("document" + extension);
  fs::copy_file(document, copy, error);
  if (error) {
    return kNoDocument;
  }
  const auto limit = TimeLimit();
  const std::vector<std::string> convert = {
      tools.converter.string(),
      "-env:UserInstallation=file://" + (home / "profile").string(),
      "--headless", "--norestore", "--nolockcheck", "--nologo", "--nodefault",
      "--convert-to", "pdf", "--outdir", output.string(), copy.string()};
  PrintResult result = RunTool(convert, folder, home, log, limit);
  if (result != kPrinted) {
    return result;
  }
  const fs::path pdf = output / "document.pdf";
  if (!fs::is_regular_file(pdf, error)) {
    return kConversionFailed;
  }
  const std::vector<std::string> rasterise = {tools.rasteriser.string(), "-r", std::to_string(kPictureDpi),
                                              "-png", pdf.string(), (pages / "page").string()};
  result = RunTool(rasterise, folder, home, log, limit);
  if (result != kPrinted) {
    return result;
  }
  QStringList names = QDir(QString::fromStdString(pages.string())).entryList({"page-*.png"}, QDir::Files);
  names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return PageNumber(n) == 0; }),
              names.end());
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return PageNumber(a) < PageNumber(b); });
  if (names.isEmpty()) {
    return kConversionFailed;
  }
  for (const QString& name : names) {
    outPictures.append(QString::fromStdString((pages / name.toStdString()).string()));
  }
  return kPrinted;
}
