/*
 * Prints one document with a footer on the default printer: text directly, a word-processor
 * document as pictures of its converted pages. PrintDocumentWithFooter runs its checks from cheap
 * to costly, and the first that fails gives the result, so no printer is opened for a document
 * that is unreadable, of another kind or without a converter. The steps share PrintResult, where
 * kPrinted from a check or a conversion only means that the work may go on.
 */
#include "DocumentPrinting.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPrinter>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "DocumentConversion.h"
#include "DocumentKinds.h"
#include "LibrarySettings.h"
#include "PagePrinting.h"
#include "PrintCancel.h"
#include "PrintSystem.h"
#include "PrivateFolder.h"
#include "Utf.h"
#include "TextDocument.h"

namespace {

namespace fs = std::filesystem;
using kz4::print::DocumentKind;

constexpr uint64_t kDefaultMaxDocumentBytes = 64ull * 1024 * 1024;

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The extension of the file name (not of a folder above it), with its dot.
QString ExtensionOf(const fs::path& path) { return QString::fromStdString(path.extension().string()); }

// A file of exactly the limit still passes.
PrintResult CheckDocument(const fs::path& path) {
  std::error_code error;
  // Only a regular file is a document: never a device, a FIFO or a folder.
  if (path.empty() || !fs::is_regular_file(path, error)) {
    return kNoDocument;
  }
  const uint64_t limit =
      kz4::settings::LookupPositive("KZ4_PRINT_MAX_DOCUMENT").value_or(kDefaultMaxDocumentBytes);
  // The error is read after file_size has run, as || fixes the order; a size that cannot be read
  // also gives kDocumentTooLarge.
  return fs::file_size(path, error) > limit || error ? kDocumentTooLarge : kPrinted;
}

PrintResult PrintText(const fs::path& path, QPrinter& printer, const QString& footer) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed but not at its end, which is the case
  // caught here.
  if (!in.good() && !in.eof()) {
    return kNoDocument;
  }
  QTextDocument document;
  document.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  document.setPlainText(DecodeDocumentText(bytes));
  return kz4::print::PrintTextDocument(document, printer, QString(), footer) ? kPrinted : kPrintFailed;
}

PrintResult PrintConverted(const fs::path& path, QPrinter& printer, const QString& footer,
                           const kz4::print::ConverterTools& tools) {
  // Must outlive the printing below: the list holds only paths of pictures inside this folder.
  const PrivateFolder folder;
  if (folder.path().empty()) {
    return kConversionFailed;
  }
  QStringList pictures;
  const PrintResult converted = ConvertToPagePictures(path, tools, folder.path(), pictures);
  if (converted != kPrinted) {
    return converted;
  }
  // Conversion can take long, so a cancel request that came in meanwhile is honoured before any
  // page goes to the printer.
  if (kz4::print::PrintCancelled()) {
    return kCancelled;
  }
  return kz4::print::PrintPictures(pictures, printer, QString(), footer) ? kPrinted : kPrintFailed;
}

}  // namespace

PrintResult PrintDocumentWithFooter(const std::u16string& documentPath, const std::u16string& footer) {
  if (QGuiApplication::instance() == nullptr) {
    return kInternalError;  // fonts and printers need the program's application object
  }
  const fs::path path(kz4::text::ToUtf8(documentPath));
  const PrintResult readable = CheckDocument(path);
  if (readable != kPrinted) {
    return readable;
  }
  const DocumentKind kind = kz4::print::KindOfExtension(ExtensionOf(path));
  if (kind == DocumentKind::Other) {
    return kKindNotPrinted;
  }
  std::optional<kz4::print::ConverterTools> tools;
  // Looked for before the printer is opened, so a missing converter leaves no job behind. Text
  // needs no tools and leaves this empty.
  if (kind == DocumentKind::WordProcessor) {
    tools = kz4::print::FindConverterTools();
    if (!tools) {
      return kNoConverter;
    }
  }
  if (kz4::print::PrintCancelled()) {
    return kCancelled;
  }
  const std::unique_ptr<QPrinter> printer = kz4::print::OpenPrinter(
      kz4::print::DefaultPrinter(), QString::fromStdString(path.filename().string()));
  if (!printer) {
    return kNoPrinter;
  }
  kz4::print::SetPageMargins(*printer);
  const QString footerText = ToQString(footer);
  // PrintConverted gets the tools dereferenced, which relies on the search above having returned
  // early when it found none.
  const PrintResult result = kind == DocumentKind::Text ? PrintText(path, *printer, footerText)
                                                        : PrintConverted(path, *printer, footerText, *tools);
  // Only PDF output has a file to remove. A failed or cancelled conversion ends here too, since
  // the printer is opened before the converter runs.
  if (result != kPrinted && printer->outputFormat() == QPrinter::PdfFormat) {
    // No half-written or empty job is left in the spool.
    QFile::remove(printer->outputFileName());
  }
  return result;
}
