// Pages with a header band at the top and a footer band at the bottom of every page: a text
// document laid out across as many pages as it needs, or pictures (pages of a converted
// document) one per page, scaled to fit.
#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
class QTextDocument;

namespace kz4::print {

// Margins of a printed page, as a browser prints with.
inline constexpr double kPageMarginMillimetres = 15;

// Sets the page margins every printout of the program uses.
void SetPageMargins(QPrinter& printer);

// False when the printer cannot be opened or a page cannot be started or written.
bool PrintTextDocument(const QTextDocument& source, QPrinter& printer, const QString& header,
                       const QString& footer);
// False also when a picture cannot be read.
bool PrintPictures(const QStringList& pictureFiles, QPrinter& printer, const QString& header,
                   const QString& footer);

}  // namespace kz4::print
