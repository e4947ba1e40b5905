#include "SimpleBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QResizeEvent>
#include <QTextDocument>
#include <QUrl>
#include <memory>

#include "LocalTextBrowser.h"
#include "QtText.h"
#include "SimpleBrowserParent.h"

namespace {

constexpr char16_t kBlankAddress[] = u"about:blank";
// Margins of a printed page, as a browser prints with.
constexpr qreal kPrintMarginMillimetres = 15;

// The address as a URL: a text without a scheme is a local path.
QUrl AddressUrl(const QString& address) {
  const QUrl url(address);
  return url.scheme().isEmpty() ? QUrl::fromLocalFile(address) : url;
}

bool IsHtml(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("html") || suffix == QLatin1String("htm") ||
         suffix == QLatin1String("xhtml");
}

// Draws one text line into the band, cut with an ellipsis when it is too long.
void DrawBandText(QPainter& painter, const QRectF& band, const QString& text) {
  if (text.isEmpty()) {
    return;
  }
  const QString shown = QFontMetricsF(painter.font(), painter.device())
                            .elidedText(text, Qt::ElideRight, band.width());
  painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// The document laid out on the printer's pages below a header band and above a footer band;
// false when the output cannot be opened or written.
bool PrintDocument(const QTextDocument& source, QPrinter& printer, const QString& header,
                   const QString& footer) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    return false;
  }
  const std::unique_ptr<QTextDocument> document(source.clone());
  document->documentLayout()->setPaintDevice(&printer);
  const QFont bandFont = document->defaultFont();
  painter.setFont(bandFont);
  const QSizeF area = printer.pageLayout().paintRectPixels(printer.resolution()).size();
  const qreal band = QFontMetricsF(bandFont, &printer).height() * 2;
  const QRectF body(0, band, area.width(), area.height() - 2 * band);
  document->setPageSize(body.size());
  const int pages = document->pageCount();
  for (int page = 0; page < pages; ++page) {
    if (page > 0 && !printer.newPage()) {
      return false;
    }
    DrawBandText(painter, QRectF(0, 0, area.width(), band), header);
    DrawBandText(painter, QRectF(0, area.height() - band, area.width(), band), footer);
    painter.save();
    const QRectF shown(0, page * body.height(), body.width(), body.height());
    painter.translate(body.left(), body.top() - shown.top());
    painter.setClipRect(shown);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = shown;
    context.palette.setColor(QPalette::Text, Qt::black);
    document->documentLayout()->draw(&painter, context);
    painter.restore();
  }
  return painter.end();
}

}  // namespace

SimpleBrowser::SimpleBrowser() : QWidget(nullptr) {}

SimpleBrowser::~SimpleBrowser() = default;

bool SimpleBrowser::Create(const QRect& rect, QWidget* parent) {
  if (parent == nullptr || m_control != nullptr) {
    return false;
  }
  setParent(parent);
  setObjectName(QStringLiteral("simpleBrowser"));
  setGeometry(rect);
  m_control = new LocalTextBrowser(this);
  m_control->setObjectName(QString::fromLatin1(kSimpleBrowserControl));
  m_control->setOpenLinks(false);
  m_control->setOpenExternalLinks(false);
  m_control->setGeometry(0, 0, rect.width(), rect.height());
  connect(m_control, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { OnLinkClicked(link); });
  connect(m_control, &QTextBrowser::highlighted, this,
          [this](const QUrl& link) { OnStatusTextChange(ToU16(link.toString())); });
  show();
  // Loaded at once: the browser is ready to navigate when creation returns.
  Navigate(kBlankAddress);
  return true;
}

bool SimpleBrowser::CreateFromControl(QWidget* dialog) {
  if (dialog == nullptr) {
    return false;
  }
  QWidget* placeholder = dialog->findChild<QWidget*>(QString::fromLatin1(kSimpleBrowserPlaceholder),
                                                     Qt::FindDirectChildrenOnly);
  if (placeholder == nullptr) {
    return false;
  }
  const QRect rect = placeholder->geometry();
  delete placeholder;
  return Create(rect, dialog);
}

void SimpleBrowser::Navigate(const std::u16string& address) {
  if (m_control == nullptr) {
    return;
  }
  if (OnBeforeNavigate2(address, {}, nullptr, 0, {})) {
    return;
  }
  if (address == kBlankAddress) {
    m_control->clear();
  } else {
    const QUrl url = AddressUrl(ToQString(address));
    // Nothing is fetched from the network: such an address shows nothing.
    if (!url.isLocalFile()) {
      return;
    }
    OnDownloadBegin();
    if (!LoadLocalFile(url)) {
      OnDownloadComplete();
      return;
    }
    const int32_t size = static_cast<int32_t>(QFileInfo(url.toLocalFile()).size());
    OnProgressChange(size, size);
  }
  OnNavigateComplete2(address);
  const QString title = m_control->documentTitle();
  if (!title.isEmpty()) {
    OnTitleChange(ToU16(title));
  }
  if (address != kBlankAddress) {
    OnDownloadComplete();
  }
  OnDocumentComplete(address);
}

bool SimpleBrowser::LoadLocalFile(const QUrl& address) {
  const QString path = address.toLocalFile();
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) {
    return false;
  }
  if (IsHtml(path)) {
    m_control->setSource(address, QTextDocument::HtmlResource);
    return true;
  }
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    return false;
  }
  m_control->setPlainText(QString::fromUtf8(in.readAll()));
  return true;
}

void SimpleBrowser::OnLinkClicked(const QUrl& link) {
  // Reported only: the parent decides whether to navigate there.
  const QUrl resolved = link.isRelative() && m_control->source().isValid()
                            ? m_control->source().resolved(link)
                            : link;
  OnBeforeNavigate2(ToU16(resolved.toString()), {}, nullptr, 0, {});
}

int SimpleBrowser::Print(const std::u16string& header, const std::u16string& footer) {
  if (m_control == nullptr) {
    return 0;
  }
  QPrinter printer(QPrinter::HighResolution);
  if (!m_printOutputFile.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_printOutputFile);
  } else {
    const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
    if (defaultPrinter.isNull()) {
      return 1;
    }
    printer.setPrinterName(defaultPrinter.printerName());
  }
  if (!printer.isValid()) {
    return 1;
  }
  const qreal margin = kPrintMarginMillimetres;
  printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
  return PrintDocument(*m_control->document(), printer, ToQString(header), ToQString(footer)) ? 0
                                                                                              : 1;
}

void SimpleBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_control != nullptr) {
    m_control->setGeometry(0, 0, event->size().width(), event->size().height());
    m_control->update();
  }
}

intptr_t SimpleBrowser::Notify(SimpleBrowserCode code, SimpleBrowserNotification& notification) {
  auto* parent = dynamic_cast<SimpleBrowserParent*>(parentWidget());
  if (parent == nullptr) {
    return 0;
  }
  notification.window = this;
  notification.id = kSimpleBrowserId;
  notification.code = code;
  return parent->OnBrowserNotify(kSimpleBrowserId, notification);
}

bool SimpleBrowser::OnBeforeNavigate2(const std::u16string& address, const std::u16string& frame,
                                      const uint8_t* postData, int32_t postDataSize,
                                      const std::u16string& headers) {
  SimpleBrowserNotification notification;
  notification.address = address;
  notification.frame = frame;
  notification.postData = postData;
  notification.postDataSize = postDataSize;
  notification.headers = headers;
  return Notify(kBrowserBeforeNavigate, notification) != 0;
}

void SimpleBrowser::OnDocumentComplete(const std::u16string& address) {
  SimpleBrowserNotification notification;
  notification.address = address;
  Notify(kBrowserDocumentComplete, notification);
}

void SimpleBrowser::OnDownloadBegin() {
  SimpleBrowserNotification notification;
  Notify(kBrowserDownloadBegin, notification);
}

void SimpleBrowser::OnProgressChange(int32_t progress, int32_t progressMax) {
  SimpleBrowserNotification notification;
  notification.progress = progress;
  notification.progressMax = progressMax;
  Notify(kBrowserProgressChange, notification);
}

void SimpleBrowser::OnDownloadComplete() {
  SimpleBrowserNotification notification;
  Notify(kBrowserDownloadComplete, notification);
}

void SimpleBrowser::OnNavigateComplete2(const std::u16string& address) {
  SimpleBrowserNotification notification;
  notification.address = address;
  Notify(kBrowserNavigateComplete, notification);
}

void SimpleBrowser::OnStatusTextChange(const std::u16string& text) {
  SimpleBrowserNotification notification;
  notification.text = text;
  Notify(kBrowserStatusTextChange, notification);
}

void SimpleBrowser::OnTitleChange(const std::u16string& text) {
  SimpleBrowserNotification notification;
  notification.text = text;
  Notify(kBrowserTitleChange, notification);
}
