/*
 * Shows local HTML and text files in a text browser control and reports each stage of loading to
 * the parent widget as a notification. Create or CreateFromControl must succeed first; until then
 * Navigate does nothing. Navigate asks the parent, loads the file and sends the completion events,
 * all before it returns. Every event goes through Notify, which reaches the parent if it
 * implements SimpleBrowserParent.
 */
#include "SimpleBrowser.h"

#include <QFileInfo>
#include <QPrinter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QUrl>
#include <memory>

#include "LocalTextBrowser.h"
#include "PagePrinting.h"
#include "PrintSystem.h"
#include "QtText.h"
#include "SimpleBrowserParent.h"

namespace {

constexpr char16_t kBlankAddress[] = u"about:blank";

// The address as a URL: a text without a scheme is a local path.
QUrl AddressUrl(const QString& address) {
  const QUrl url(address);
  return url.scheme().isEmpty() ? QUrl::fromLocalFile(address) : url;
}

// Decides by the file's suffix, in any letter case, whether LoadLocalFile renders it or shows it
// as plain text.
bool IsHtml(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("html") || suffix == QLatin1String("htm") ||
         suffix == QLatin1String("xhtml");
}

}  // namespace

SimpleBrowser::SimpleBrowser() : QWidget(nullptr) {}

SimpleBrowser::~SimpleBrowser() = default;

bool SimpleBrowser::Create(const QRect& rect, QWidget* parent) {
  // Needs a parent, and works once: a second call would leave two controls in one widget.
  if (parent == nullptr || m_control != nullptr) {
    return false;
  }
  setParent(parent);
  setObjectName(QStringLiteral("simpleBrowser"));
  setGeometry(rect);
  m_control = new LocalTextBrowser(this);
  m_control->setObjectName(QString::fromLatin1(kSimpleBrowserControl));
  // With both switches off the control does not follow links itself; a click just raises
  // anchorClicked, which leads to OnLinkClicked.
  m_control->setOpenLinks(false);
  m_control->setOpenExternalLinks(false);
  m_control->setGeometry(0, 0, rect.width(), rect.height());
  connect(m_control, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { OnLinkClicked(link); });
  connect(m_control, &QTextBrowser::highlighted, this,
          [this](const QUrl& link) { OnStatusTextChange(ToU16(link.toString())); });
  // setParent hides a widget, so it has to be shown again explicitly.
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
  // Read before the placeholder is deleted; the browser takes over its place in the dialog.
  const QRect rect = placeholder->geometry();
  delete placeholder;
  return Create(rect, dialog);
}

// The parent sees these events in order: before-navigate, download begin, progress, navigate
// complete, title if there is one, download complete, document complete. A blank page skips the
// download and progress events.
void SimpleBrowser::Navigate(const std::u16string& address) {
  if (m_control == nullptr) {
    return;
  }
  // A non-zero answer from the parent cancels the navigation before anything is changed.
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
      // Closes the download already announced; the parent gets no navigate or document completion,
      // which is how a failed load differs from a good one.
      OnDownloadComplete();
      return;
    }
    const int32_t size = static_cast<int32_t>(QFileInfo(url.toLocalFile()).size());
    // The file is read in one go, so progress is reported once, already at its maximum.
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
    // setSource makes the control remember the address, against which the page's relative links
    // are later resolved.
    m_control->setSource(address, QTextDocument::HtmlResource);
    return true;
  }
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    return false;
  }
  // Other files are taken as UTF-8 text and shown without interpreting markup.
  m_control->setPlainText(QString::fromUtf8(in.readAll()));
  return true;
}

void SimpleBrowser::OnLinkClicked(const QUrl& link) {
  // Reported only: the parent decides whether to navigate there.
  const QUrl resolved = link.isRelative() && m_control->source().isValid()
                            ? m_control->source().resolved(link)
                            : link;
  // The answer is ignored, as nothing is loaded here. A parent that follows the link calls
  // Navigate, which sends before-navigate for that address again, so its handler must be ready for
  // the second one.
  OnBeforeNavigate2(ToU16(resolved.toString()), {}, nullptr, 0, {});
}

// Returns 0 when printed and 1 when the printer or the printing fails; a browser not yet created
// also gives 0. With an output file set, the pages go to a PDF instead of a printer.
int SimpleBrowser::Print(const std::u16string& header, const std::u16string& footer) {
  if (m_control == nullptr) {
    return 0;
  }
  std::unique_ptr<QPrinter> printer;
  if (!m_printOutputFile.isEmpty()) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(m_printOutputFile);
  } else {
    // The program's default printer, as the print layer knows it.
    printer = kz4::print::OpenPrinter(kz4::print::DefaultPrinter(), m_control->documentTitle());
  }
  if (!printer || !printer->isValid()) {
    return 1;
  }
  // Margins are set before printing, because the page layout depends on them.
  kz4::print::SetPageMargins(*printer);
  return kz4::print::PrintTextDocument(*m_control->document(), *printer, ToQString(header),
                                       ToQString(footer))
             ? 0
             : 1;
}

void SimpleBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The control is in no layout, so it is fitted by hand. Resize events can arrive before Create
  // has made it.
  if (m_control != nullptr) {
    m_control->setGeometry(0, 0, event->size().width(), event->size().height());
    m_control->update();
  }
}

intptr_t SimpleBrowser::Notify(SimpleBrowserCode code, SimpleBrowserNotification& notification) {
  // A parent that is missing or does not implement the interface yields 0, which before-navigate
  // reads as permission to go on.
  auto* parent = dynamic_cast<SimpleBrowserParent*>(parentWidget());
  if (parent == nullptr) {
    return 0;
  }
  // Sender, id and code are filled in here, so the event methods set just their own fields.
  notification.window = this;
  notification.id = kSimpleBrowserId;
  notification.code = code;
  return parent->OnBrowserNotify(kSimpleBrowserId, notification);
}

bool SimpleBrowser::OnBeforeNavigate2(const std::u16string& address, const std::u16string& frame,
                                      const uint8_t* postData, int32_t postDataSize,
                                      const std::u16string& headers) {
  // The notification lives on the stack for the length of the call; a parent must copy what it
  // wants to keep.
  SimpleBrowserNotification notification;
  notification.address = address;
  notification.frame = frame;
  notification.postData = postData;
  notification.postDataSize = postDataSize;
  notification.headers = headers;
  return Notify(kBrowserBeforeNavigate, notification) != 0;
}

// Here and in the events below the parent's answer is dropped; before-navigate is the one it can
// use to stop something.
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

// Fed by the control's highlighted signal, so the text is the link under the mouse, and empty once
// the mouse leaves it.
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
