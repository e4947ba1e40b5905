#include "PagePrinting.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace kz4::print {
namespace {

// Lines a band holds: a footer that names a long signer still shows its date.
constexpr int kBandLines = 3;

// Draws the text into the band, wrapped at word boundaries; what the band cannot hold is cut
// with an ellipsis.
void DrawBandText(QPainter& painter, const QRectF& band, const QString& text) {
  if (text.isEmpty()) {
    return;
  }
  const QFontMetricsF metrics(painter.font(), painter.device());
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  QString shown = text;
  while (shown.size() > 1 && metrics.boundingRect(band, flags, shown).height() > band.height()) {
    shown = metrics.elidedText(shown, Qt::ElideRight, metrics.horizontalAdvance(shown) * 0.9);
  }
  painter.drawText(band, flags, shown);
}

// A band holds the longer of header and footer, wrapped (up to kBandLines lines), with half a
// line above and below.
qreal BandHeight(const QFontMetricsF& metrics, qreal width, const QString& header, const QString& footer) {
  int lines = 1;
  for (const QString& text : {header, footer}) {
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignLeft | Qt::TextWordWrap, text);
    lines = std::max(lines, static_cast<int>(std::ceil(needed.height() / metrics.lineSpacing() - 0.01)));
  }
  return metrics.height() + metrics.lineSpacing() * (std::min(lines, kBandLines) - 1) + metrics.height();
}

// Pages with their bands: `layOut` learns the size of the body between the bands and gives the
// number of pages; `drawBody` draws each page's body (painter moved to the body's top left).
bool PrintPages(QPrinter& printer, const QFont& bandFont, const QString& header, const QString& footer,
                const std::function<int(QSizeF)>& layOut,
                const std::function<bool(QPainter&, int, QSizeF)>& drawBody) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    return false;
  }
  painter.setFont(bandFont);
  const QSizeF area = printer.pageLayout().paintRectPixels(printer.resolution()).size();
  const qreal band = BandHeight(QFontMetricsF(bandFont, &printer), area.width(), header, footer);
  const QSizeF body(area.width(), area.height() - 2 * band);
  const int pages = layOut(body);
  for (int page = 0; page < pages; ++page) {
    if (page > 0 && !printer.newPage()) {
      return false;
    }
    DrawBandText(painter, QRectF(0, 0, area.width(), band), header);
    DrawBandText(painter, QRectF(0, area.height() - band, area.width(), band), footer);
    painter.save();
    painter.translate(0, band);
    const bool drawn = drawBody(painter, page, body);
    painter.restore();
    if (!drawn) {
      return false;
    }
  }
  return painter.end();
}

}  // namespace

void SetPageMargins(QPrinter& printer) {
  const qreal margin = kPageMarginMillimetres;
  printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
}

bool PrintTextDocument(const QTextDocument& source, QPrinter& printer, const QString& header,
                       const QString& footer) {
  const std::unique_ptr<QTextDocument> document(source.clone());
  document->documentLayout()->setPaintDevice(&printer);
  const auto layOut = [&document](QSizeF body) {
    document->setPageSize(body);
    return document->pageCount();
  };
  const auto drawBody = [&document](QPainter& painter, int page, QSizeF body) {
    const QRectF shown(0, page * body.height(), body.width(), body.height());
    painter.translate(0, -shown.top());
    painter.setClipRect(shown);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = shown;
    context.palette.setColor(QPalette::Text, Qt::black);
    document->documentLayout()->draw(&painter, context);
    return true;
  };
  return PrintPages(printer, document->defaultFont(), header, footer, layOut, drawBody);
}

bool PrintPictures(const QStringList& pictureFiles, QPrinter& printer, const QString& header,
                   const QString& footer) {
  const auto drawBody = [&pictureFiles](QPainter& painter, int page, QSizeF body) {
    const QImage picture(pictureFiles[page]);
    if (picture.isNull()) {
      return false;
    }
    const QSizeF fitted = QSizeF(picture.size()).scaled(body, Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((body.width() - fitted.width()) / 2, 0), fitted), picture);
    return true;
  };
  const auto layOut = [&pictureFiles](QSizeF) { return static_cast<int>(pictureFiles.size()); };
  return PrintPages(printer, QFontDatabase::systemFont(QFontDatabase::GeneralFont), header, footer,
                    layOut, drawBody);
}

}  // namespace kz4::print
