// The embedded browser under the offscreen platform: taking a placeholder's place, the
// notifications of a navigation and a parent that cancels one, links reported and not followed,
// nothing fetched from the loopback server, resizing, and printing with a header and a footer
// into a PDF file that pdftotext reads back. Run with the argument "screenshot" under xvfb-run,
// it writes a picture of the browser and of a printed page (made by pdftoppm) into the folder
// KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QPrinterInfo>
#include <QProcess>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CertificateScreens.h"
#include "FrameFolders.h"
#include "QtText.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "SimpleBrowser.h"
#include "SimpleBrowserNotification.h"
#include "SimpleBrowserParent.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "WaitDeadline.h"

namespace {

using frametest::Q;

// A dialog that hosts the browser and records what it is told; its answer to a navigation about
// to start comes from `cancel`.
class RecordingDialog final : public QDialog, public SimpleBrowserParent {
 public:
  struct Told {
    uint32_t code;
    std::u16string address;
    std::u16string text;
    int32_t progress;
    int32_t progressMax;
    uintptr_t id;
    QWidget* window;
  };

  intptr_t OnBrowserNotify(uintptr_t id, const SimpleBrowserNotification& n) override {
    told.push_back({n.code, n.address, n.text, n.progress, n.progressMax, id, n.window});
    return n.code == kBrowserBeforeNavigate && cancel && cancel(n.address) ? 1 : 0;
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const Told& t : told) {
      codes.push_back(t.code);
    }
    return codes;
  }

  std::vector<Told> told;
  std::function<bool(const std::u16string&)> cancel;
};

std::u16string U16(const std::filesystem::path& path) {
  return ToU16(QString::fromStdString(path.string()));
}

std::u16string FileAddress(const std::filesystem::path& path) {
  return ToU16(QUrl::fromLocalFile(QString::fromStdString(path.string())).toString());
}

QFrame* AddPlaceholder(QDialog& dialog, const QRect& rect) {
  auto* placeholder = new QFrame(&dialog);
  placeholder->setObjectName(QString::fromLatin1(kSimpleBrowserPlaceholder));
  placeholder->setGeometry(rect);
  return placeholder;
}

// A dialog with the placeholder at `rect` and a browser made over it (the browser goes first).
struct HostedBrowser {
  explicit HostedBrowser(const QRect& rect) {
    dialog.resize(rect.right() + 20, rect.bottom() + 20);
    AddPlaceholder(dialog, rect);
    created = browser.CreateFromControl(&dialog);
  }
  RecordingDialog dialog;
  SimpleBrowser browser;
  bool created = false;
};

QTextBrowser* Control(SimpleBrowser& browser) {
  return browser.findChild<QTextBrowser*>(QString::fromLatin1(kSimpleBrowserControl));
}

// The text of one page of the PDF (all pages with 0).
std::string PdfText(const std::filesystem::path& pdf, int page) {
  std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8"};
  if (page > 0) {
    argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  }
  argv.insert(argv.end(), {pdf.string(), "-"});
  const kz4test::ProcessResult result = kz4test::RunProcess(argv);
  return result.exitCode == 0 ? result.out : std::string();
}

int PdfPages(const std::filesystem::path& pdf) {
  const kz4test::ProcessResult result = kz4test::RunProcess({"pdfinfo", pdf.string()});
  const size_t at = result.out.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(result.out.substr(at + 6));
}

}  // namespace

class SimpleBrowserTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    m_dir = m_folders->root() / "pages";
    std::filesystem::create_directories(m_dir);
    frametest::WriteBytes(
        m_dir / "first.html",
        "<html><head><meta charset=\"utf-8\"><title>Pierwsza strona</title></head>"
        "<body><p>Treść pierwszej strony</p><p><a "
        "href=\"second.html\">dalej</a></p></body></html>");
    frametest::WriteBytes(m_dir / "second.html",
                          "<html><head><meta charset=\"utf-8\"><title>Druga</title></head>"
                          "<body><p>Treść drugiej strony</p></body></html>");
  }

  void cleanup() {
    m_folders.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // Over a dialog with the placeholder the browser takes its place and rectangle, has loaded
  // the blank document, and can navigate at once.
  void createFromControlTakesThePlaceholdersPlace() {
    RecordingDialog dialog;
    dialog.resize(500, 400);
    const QRect rect(12, 34, 320, 210);
    AddPlaceholder(dialog, rect);
    SimpleBrowser browser;
    QVERIFY(browser.CreateFromControl(&dialog));
    QVERIFY(dialog.findChild<QFrame*>(QString::fromLatin1(kSimpleBrowserPlaceholder)) == nullptr);
    QCOMPARE(browser.parentWidget(), &dialog);
    QCOMPARE(browser.geometry(), rect);
    QVERIFY(browser.isVisibleTo(&dialog));
    QCOMPARE(Control(browser)->geometry(), QRect(0, 0, rect.width(), rect.height()));
    QCOMPARE(dialog.Codes(),
             (std::vector<uint32_t>{kBrowserBeforeNavigate, kBrowserNavigateComplete,
                                    kBrowserDocumentComplete}));
    QCOMPARE(Q(dialog.told.back().address), QStringLiteral("about:blank"));
    QVERIFY(Control(browser)->toPlainText().isEmpty());
    browser.Navigate(U16(m_dir / "first.html"));
    QVERIFY(Control(browser)->toPlainText().contains(QStringLiteral(u"Treść pierwszej strony")));
  }

  // Without the placeholder nothing is made: no window, no navigation, no print.
  void withoutThePlaceholderNothingIsMade() {
    RecordingDialog dialog;
    auto* other = new QFrame(&dialog);
    other->setObjectName(QStringLiteral("someOtherControl"));
    const auto childrenBefore = dialog.children().size();
    SimpleBrowser browser;
    QVERIFY(!browser.CreateFromControl(&dialog));
    QVERIFY(!browser.Created());
    QVERIFY(browser.parentWidget() == nullptr);
    QCOMPARE(dialog.children().size(), childrenBefore);
    QVERIFY(Control(browser) == nullptr);
    browser.Navigate(U16(m_dir / "first.html"));
    QVERIFY(dialog.told.empty());
    const std::filesystem::path pdf = m_folders->root() / "never.pdf";
    browser.SetPrintOutputFile(QString::fromStdString(pdf.string()));
    QCOMPARE(browser.Print(u"header", u"footer"), 0);
    QVERIFY(!std::filesystem::exists(pdf));
  }

  // A navigation to a local HTML file: about to start, done, title, document complete, in that
  // order, each with the browser's id and window.
  void navigationNotifiesItsParent() {
    HostedBrowser hosted(QRect(0, 0, 300, 200));
    QVERIFY(hosted.created);
    RecordingDialog& dialog = hosted.dialog;
    SimpleBrowser& browser = hosted.browser;
    dialog.told.clear();
    const std::u16string address = FileAddress(m_dir / "first.html");
    browser.Navigate(address);
    QCOMPARE(dialog.Codes(),
             (std::vector<uint32_t>{kBrowserBeforeNavigate, kBrowserDownloadBegin,
                                    kBrowserProgressChange, kBrowserNavigateComplete,
                                    kBrowserTitleChange, kBrowserDownloadComplete,
                                    kBrowserDocumentComplete}));
    for (const RecordingDialog::Told& told : dialog.told) {
      QCOMPARE(told.id, kSimpleBrowserId);
      QCOMPARE(told.window, static_cast<QWidget*>(&browser));
    }
    QCOMPARE(Q(dialog.told[0].address), Q(address));
    QCOMPARE(Q(dialog.told[3].address), Q(address));
    QCOMPARE(Q(dialog.told[4].text), QStringLiteral("Pierwsza strona"));
    QCOMPARE(Q(dialog.told[6].address), Q(address));
    const auto size = static_cast<int32_t>(std::filesystem::file_size(m_dir / "first.html"));
    QCOMPARE(dialog.told[2].progress, size);
    QCOMPARE(dialog.told[2].progressMax, size);
    QVERIFY(Control(browser)->toPlainText().contains(QStringLiteral(u"Treść pierwszej strony")));
    // A plain path and a file that is no HTML show too, as text.
    frametest::WriteBytes(m_dir / "signed.xml", "<doc><a>zażółć</a></doc>");
    browser.Navigate(U16(m_dir / "signed.xml"));
    QCOMPARE(Control(browser)->toPlainText(), QStringLiteral(u"<doc><a>zażółć</a></doc>"));
  }

  // A parent that cancels keeps the old document and hears nothing more of that navigation.
  void parentCancelsANavigation() {
    HostedBrowser hosted(QRect(0, 0, 300, 200));
    QVERIFY(hosted.created);
    RecordingDialog& dialog = hosted.dialog;
    SimpleBrowser& browser = hosted.browser;
    browser.Navigate(FileAddress(m_dir / "first.html"));
    dialog.told.clear();
    dialog.cancel = [](const std::u16string& address) {
      return address.find(u"second") != std::u16string::npos;
    };
    browser.Navigate(FileAddress(m_dir / "second.html"));
    QCOMPARE(dialog.Codes(), std::vector<uint32_t>{kBrowserBeforeNavigate});
    QVERIFY(Control(browser)->toPlainText().contains(QStringLiteral(u"Treść pierwszej strony")));
    QCOMPARE(Control(browser)->documentTitle(), QStringLiteral("Pierwsza strona"));
  }

  // A clicked link is reported as a navigation about to start and not followed.
  void linksAreReportedNotFollowed() {
    HostedBrowser hosted(QRect(0, 0, 400, 300));
    QVERIFY(hosted.created);
    RecordingDialog& dialog = hosted.dialog;
    SimpleBrowser& browser = hosted.browser;
    browser.Navigate(FileAddress(m_dir / "first.html"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    dialog.told.clear();
    QTextBrowser* control = Control(browser);
    const QTextCursor link = control->document()->find(QStringLiteral("dalej"));
    QVERIFY(!link.isNull());
    QTextCursor inside = link;
    inside.setPosition(link.selectionStart() + 2);
    const QPoint at = control->cursorRect(inside).center();
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(dialog.Codes(), std::vector<uint32_t>{kBrowserBeforeNavigate});
    QCOMPARE(Q(dialog.told[0].address), Q(FileAddress(m_dir / "second.html")));
    QVERIFY(control->toPlainText().contains(QStringLiteral(u"Treść pierwszej strony")));
    dialog.close();
  }

  // An image on the loopback server is never asked for; the server's log does show a request
  // that is made, so the check can see one.
  void nothingIsFetchedFromTheNetwork() {
    const auto ports = kz4test::HttpPorts();
    if (!ports) {
      QSKIP("loopback HTTP server not running (KZ4_TEST_ENV)");
    }
    const kz4test::ServedFile picture("browser-picture.png", "not really a picture");
    const kz4test::ServedFile control("browser-control.png", "asked for by the test");
    const std::string base = "http://127.0.0.1:" + std::to_string(ports->http);
    frametest::WriteBytes(m_dir / "remote.html", "<html><body><p>obraz:</p><img src=\"" + base +
                                                     picture.path() +
                                                     "\"><link rel=\"stylesheet\" href=\"" + base +
                                                     picture.path() + ".css\"></body></html>");
    HostedBrowser hosted(QRect(0, 0, 300, 200));
    QVERIFY(hosted.created);
    SimpleBrowser& browser = hosted.browser;
    browser.Navigate(U16(m_dir / "remote.html"));
    QVERIFY(Control(browser)->toPlainText().contains(QStringLiteral("obraz:")));
    // A network address itself shows nothing and is not fetched either.
    browser.Navigate(ToU16(QString::fromStdString(base + picture.path())));
    QVERIFY(Control(browser)->toPlainText().contains(QStringLiteral("obraz:")));
    // The control request runs beside the event loop, so that a fetch the browser started on
    // its own would have had its chance to reach the server by the time the control has.
    QProcess fetch;
    fetch.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, urllib.request; urllib.request.urlopen(sys.argv[1]).read()"),
                 QString::fromStdString(base + control.path())});
    QTRY_VERIFY_WITH_TIMEOUT(kz4test::HttpServerLogMentions(control.path()), kz4test::kWaitDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(fetch.state(), QProcess::NotRunning, kz4test::kWaitDeadlineMs);
    QCOMPARE(fetch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(fetch.exitCode(), 0);
    QVERIFY(!kz4test::HttpServerLogMentions(picture.path()));
  }

  // Resizing the browser resizes the control to fill it.
  void resizingFillsTheWindow() {
    HostedBrowser hosted(QRect(5, 5, 100, 80));
    QVERIFY(hosted.created);
    RecordingDialog& dialog = hosted.dialog;
    SimpleBrowser& browser = hosted.browser;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    for (const QSize size : {QSize(400, 250), QSize(90, 300), QSize(1, 1)}) {
      browser.resize(size);
      QCOMPARE(Control(browser)->geometry(), QRect(QPoint(0, 0), size));
    }
    dialog.close();
  }

  // Print before creation does nothing and says 0.
  void printBeforeCreation() {
    SimpleBrowser browser;
    const std::filesystem::path pdf = m_folders->root() / "before.pdf";
    browser.SetPrintOutputFile(QString::fromStdString(pdf.string()));
    QCOMPARE(browser.Print(u"a", u"b"), 0);
    QVERIFY(!std::filesystem::exists(pdf));
  }

  // A document of two pages printed with a header and a footer: pdftotext finds the text, the
  // header and the footer, Polish letters included, on each page.
  void printsHeaderAndFooterOnEveryPage() {
    const std::filesystem::path pdf = PrintLongDocument();
    QVERIFY(std::filesystem::exists(pdf));
    const int pages = PdfPages(pdf);
    QCOMPARE(pages, 2);
    for (int page = 1; page <= pages; ++page) {
      const QString text = QString::fromStdString(PdfText(pdf, page));
      QVERIFY2(text.contains(QStringLiteral(u"Nagłówek: żółta łódź")), qPrintable(text.left(200)));
      QVERIFY2(text.contains(QStringLiteral(u"Stopka – źdźbło")), qPrintable(text.right(200)));
    }
    QVERIFY(QString::fromStdString(PdfText(pdf, 1))
                .contains(QStringLiteral(u"Akapit 1: zażółć gęślą jaźń")));
    QVERIFY(QString::fromStdString(PdfText(pdf, 2))
                .contains(QStringLiteral(u"Akapit 70: zażółć gęślą jaźń")));
  }

  // An output that cannot be written gives 1.
  void printToAnUnwritableOutput() {
    HostedBrowser hosted(QRect(0, 0, 300, 200));
    QVERIFY(hosted.created);
    SimpleBrowser& browser = hosted.browser;
    browser.Navigate(U16(m_dir / "first.html"));
    browser.SetPrintOutputFile(
        QString::fromStdString((m_folders->root() / "no-such-folder" / "out.pdf").string()));
    QCOMPARE(browser.Print(u"h", u"f"), 1);
    QVERIFY(!std::filesystem::exists(m_folders->root() / "no-such-folder"));
  }

  // Without a usable printer the print command gives 1 and asks nothing.
  void printWithoutAPrinter() {
    if (!QPrinterInfo::defaultPrinter().isNull()) {
      QSKIP("this machine has a default printer; nothing is sent to it");
    }
    HostedBrowser hosted(QRect(0, 0, 300, 200));
    QVERIFY(hosted.created);
    SimpleBrowser& browser = hosted.browser;
    browser.Navigate(U16(m_dir / "first.html"));
    QCOMPARE(browser.Print(u"h", u"f"), 1);
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // Pictures: the browser in a dialog, and the first printed page made by pdftoppm.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    HostedBrowser hosted(QRect(10, 10, 500, 340));
    QVERIFY(hosted.created);
    RecordingDialog& dialog = hosted.dialog;
    SimpleBrowser& browser = hosted.browser;
    browser.Navigate(U16(m_dir / "first.html"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    QVERIFY(dialog.grab().save(folder + QStringLiteral("/simple-browser.png")));
    dialog.close();
    const std::filesystem::path pdf = PrintLongDocument();
    const std::string stem = (folder + QStringLiteral("/simple-browser-print")).toStdString();
    const auto rendered = kz4test::RunProcess(
        {"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf.string(), stem});
    QCOMPARE(rendered.exitCode, 0);
    QVERIFY(std::filesystem::exists(stem + ".png"));
  }

 private:
  // Prints a document of 70 paragraphs with a header and a footer into a PDF file.
  std::filesystem::path PrintLongDocument() {
    std::string html = "<html><head><meta charset=\"utf-8\"><title>Długi</title></head><body>";
    for (int n = 1; n <= 70; ++n) {
      html += "<p>Akapit " + std::to_string(n) + ": zażółć gęślą jaźń</p>";
    }
    html += "</body></html>";
    frametest::WriteBytes(m_dir / "long.html", html);
    HostedBrowser hosted(QRect(0, 0, 300, 200));
    [&] { QVERIFY(hosted.created); }();
    SimpleBrowser& browser = hosted.browser;
    browser.Navigate(U16(m_dir / "long.html"));
    const std::filesystem::path pdf = m_folders->root() / "printed.pdf";
    browser.SetPrintOutputFile(QString::fromStdString(pdf.string()));
    [&] { QCOMPARE(browser.Print(u"Nagłówek: żółta łódź", u"Stopka – źdźbło"), 0); }();
    return pdf;
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::filesystem::path m_dir;
};

QTEST_MAIN(SimpleBrowserTest)
#include "SimpleBrowserTest.moc"
