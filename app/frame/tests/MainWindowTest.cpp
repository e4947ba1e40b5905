// The main window under the offscreen platform over the generated text.dat: the first page and
// the command line's hand-off, the sections, the flag strip, navigation switched off, the
// settings page switch, the F5 language cycle and the Enter and Esc keys, the section captions
// by language, the about page and its help link, and the about box.
// Run with the argument "screenshot" under xvfb-run, it writes pictures of the main window, the
// about page and the about box in Polish and in English into the folder KZ4_FRAME_SCREENSHOTS
// names.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <filesystem>
#include <memory>

#include "BuiltTexts.h"
#include "CAboutDlg.h"
#include "CDialogLanguage.h"
#include "CKorvandelDlg.h"
#include "CPropertyAbout.h"
#include "CommandLine.h"
#include "CurrentScreenTexts.h"
#include "DesktopOpener.h"
#include "FlagStrip.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "KorvandelApp.h"
#include "KorvandelMessageHook.h"
#include "KorvandelPage.h"
#include "LoadLanguageTexts.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "ProgramVersion.h"
#include "QtText.h"
#include "SelectLanguage.h"
#include "WaitDeadline.h"

namespace {

QString MainText(int entry) { return ToQString(g_pScreenTexts[ScreenTextKind::MainWindow][entry].text); }

// A work page that records what the window asks of it; it holds an edit box.
class RecordingPage final : public KorvandelPage {
 public:
  RecordingPage(QWidget* parent, int id) : KorvandelPage(parent), m_id(id) {
    auto* column = new QVBoxLayout(this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("pageEdit"));
    column->addWidget(m_edit);
  }
  void SetLanguageTexts() override { ++m_languageCalls; }
  void OpenFromShell(int mode, const std::u16string& path) override {
    ++m_handOffs;
    m_mode = mode;
    m_path = path;
  }

  int m_id;
  int m_languageCalls = 0;
  int m_handOffs = 0;
  int m_mode = 0;
  std::u16string m_path;
  int m_shows = 0;
  QLineEdit* m_edit = nullptr;

 protected:
  void showEvent(QShowEvent* event) override {
    ++m_shows;
    KorvandelPage::showEvent(event);
  }
};

void MakeCurrent(int language) {
  g_nLanguage = language;
  SelectLanguage();
}

QPoint Centre(const QRect& rect) { return rect.center(); }
}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(frametest::LoadBuiltLanguageTexts(), 8);
  }

  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    kz4test::SwitchFrameLogOn();
    m_app = std::make_unique<CKorvandelApp>();
    m_saveResults.clear();
    m_app->m_showSaveResult = [this](bool saved) { m_saveResults.push_back(saved); };
    MakeCurrent(0);
    m_registry = PageRegistry();
    for (int id : {kPageEasy, kPageEasyVerify, kPageAdvSign, kPageEasyAppend}) {
      m_registry.Register(id, PagePlacement::PageFrame,
                          [id](PageHost&, QWidget* parent) -> KorvandelPage* { return new RecordingPage(parent, id); });
    }
    for (int id = kPageConfSign; id < kPageConfSign + kSettingsPageCount; ++id) {
      m_registry.Register(id, PagePlacement::SettingsFrame,
                          [id](PageHost&, QWidget* parent) -> KorvandelPage* { return new RecordingPage(parent, id); });
    }
    m_registry.Register(kPageAbout, PagePlacement::PageFrame,
                        [](PageHost&, QWidget* parent) -> KorvandelPage* { return new CPropertyAbout(parent); });
  }

  void cleanup() {
    m_window.reset();
    m_app.reset();
    m_folders.reset();
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    }
  }

  void firstPage_data() {
    QTest::addColumn<QString>("commandPath");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("handOffs");
    QTest::addColumn<int>("section");
    QTest::newRow("verification") << "/tmp/a b.xades" << 6 << kPageEasyVerify << 1 << int(Section::Verification);
    QTest::newRow("no command line") << "" << 0 << kPageEasy << 0 << int(Section::Signing);
    QTest::newRow("signing a contract") << "/tmp/umowa.pdf" << 2 << kPageEasy << 1 << int(Section::Signing);
  }

  // The first page: verification for mode 6 (its section active, its header shown), simple
  // signing otherwise; the file goes to that page once and to no page made later.
  void firstPage() {
    QFETCH(QString, commandPath);
    QFETCH(int, mode);
    QFETCH(int, page);
    QFETCH(int, handOffs);
    QFETCH(int, section);
    OpenWindow(commandPath, mode);
    auto* first = static_cast<RecordingPage*>(m_window->PageById(page));
    QCOMPARE(first->m_handOffs, handOffs);
    if (handOffs > 0) {
      QCOMPARE(first->m_mode, mode);
      QCOMPARE(ToQString(first->m_path), commandPath);
    }
    for (int other = 0; other < kSectionCount; ++other) {
      QCOMPARE(m_window->SectionActive(static_cast<Section>(other)), other == section);
    }
    QCOMPARE(m_window->HeaderCaption(), MainText(section == int(Section::Verification) ? 3 : 1));
    QVERIFY(m_window->NavigationEnabled());
    // The other work page of the hand-off, made later, gets nothing.
    const int otherSection = page == kPageEasy ? int(Section::Verification) : int(Section::Signing);
    ClickSection(otherSection);
    const int otherPage = page == kPageEasy ? kPageEasyVerify : kPageEasy;
    QCOMPARE(m_window->CurrentPageId(), otherPage);
    QCOMPARE(static_cast<RecordingPage*>(m_window->PageById(otherPage))->m_handOffs, 0);
    QCOMPARE(first->m_handOffs, handOffs);
  }

  void commandLineOpensPage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    for (int digit = 1; digit <= 6; ++digit) {
      const QString mode = QString::number(digit);
      // As the file manager's menu starts the program: the path and the digit as two arguments.
      QTest::addRow("path and digit, %d", digit) << QStringList{QStringLiteral("/srv/My Files/a b.pdf"), mode} << digit;
      // As a shell splits the same line at its blanks.
      QTest::addRow("split, %d", digit) << QStringList{QStringLiteral("/srv/My"), QStringLiteral("Files/a"),
                                                       QStringLiteral("b.pdf"), mode}
                                        << digit;
    }
  }

  // Path and digit as two arguments, or the line split at its blanks, opens the signing page (digits 1 to 5)
  // or the verification page (6) with the whole path and the digit.
  void commandLineOpensPage() {
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    std::vector<QByteArray> bytes = {QByteArrayLiteral("Korvandel")};
    for (const QString& argument : arguments) {
      bytes.push_back(argument.toUtf8());
    }
    std::vector<const char*> argv;
    for (const QByteArray& argument : bytes) {
      argv.push_back(argument.constData());
    }
    const CommandLineRequest request = ParseArguments(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(request.shellMode, mode);
    OpenWindow(ToQString(request.path), request.shellMode);
    const int page = mode == 6 ? kPageEasyVerify : kPageEasy;
    QCOMPARE(m_window->CurrentPageId(), page);
    auto* first = static_cast<RecordingPage*>(m_window->PageById(page));
    QCOMPARE(first->m_handOffs, 1);
    QCOMPARE(first->m_mode, mode);
    QCOMPARE(ToQString(first->m_path), QStringLiteral("/srv/My Files/a b.pdf"));
  }

  void laterStartShowsTheFilePage_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::newRow("signing") << 2 << kPageEasy;
    QTest::newRow("verification") << 6 << kPageEasyVerify;
  }

  // A later start on the window's file brings the page the file went to back, whatever section
  // the user went to since; nothing while navigation is off, nor in a window started without a
  // file.
  void laterStartShowsTheFilePage() {
    QFETCH(int, mode);
    QFETCH(int, page);
    OpenWindow(QStringLiteral("/srv/Dokumenty/umowa.pdf"), mode);
    for (const int section : {int(Section::Settings), int(Section::About)}) {
      ClickSection(section);
      QVERIFY(m_window->CurrentPageId() != page);
      m_window->SetNavigationEnabled(false);
      m_window->ShowFilePage();
      QVERIFY(m_window->CurrentPageId() != page);
      m_window->SetNavigationEnabled(true);
      m_window->ShowFilePage();
      QCOMPARE(m_window->CurrentPageId(), page);
      QVERIFY(
          m_window->SectionActive(page == kPageEasy ? Section::Signing : Section::Verification));
      QCOMPARE(m_window->HeaderCaption(), MainText(page == kPageEasy ? 1 : 3));
    }
    // The file went to its page once.
    QCOMPARE(static_cast<RecordingPage*>(m_window->PageById(page))->m_handOffs, 1);
    OpenWindow(QString(), 0);
    ClickSection(int(Section::About));
    m_window->ShowFilePage();
    QCOMPARE(m_window->CurrentPageId(), kPageAbout);
  }

  void sections_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("header");
    QTest::newRow("verification") << int(Section::Verification) << kPageEasyVerify << 3;
    QTest::newRow("extension") << int(Section::Extension) << kPageEasyAppend << 5;
    QTest::newRow("settings") << int(Section::Settings) << kPageConfSign << 7;
    QTest::newRow("about") << int(Section::About) << kPageAbout << 9;
  }

  // A click on a section shows its page and header and makes it the active section; a second
  // click on the section of the shown page does nothing.
  void sections() {
    QFETCH(int, section);
    QFETCH(int, page);
    QFETCH(int, header);
    OpenWindow(QString(), 0);
    ClickSection(section);
    QCOMPARE(m_window->CurrentPageId(), page);
    QCOMPARE(m_window->HeaderCaption(), MainText(header));
    QVERIFY(m_window->SectionActive(static_cast<Section>(section)));
    QVERIFY(!m_window->SectionActive(Section::Signing));
    QVERIFY(!m_window->PageById(kPageEasy)->isVisible());
    const int pages = m_window->PageCount();
    m_window->findChild<QLabel*>(QString::fromLatin1(kHeaderCaptionName))->setText(QStringLiteral("marker"));
    ClickSection(section);
    QCOMPARE(m_window->HeaderCaption(), QStringLiteral("marker"));
    QCOMPARE(m_window->PageCount(), pages);
  }

  // The signing section keeps the page it showed last: from the advanced page, another section
  // (the verification, the settings) and then signing lead back to the advanced page, and from
  // the simple page back to the simple one.
  void signingSectionKeepsItsPage_data() {
    QTest::addColumn<int>("signingPage");
    QTest::addColumn<int>("between");
    QTest::newRow("advanced, verification") << int(kPageAdvSign) << int(Section::Verification);
    QTest::newRow("advanced, settings") << int(kPageAdvSign) << int(Section::Settings);
    QTest::newRow("advanced, extension") << int(kPageAdvSign) << int(Section::Extension);
    QTest::newRow("simple, settings") << int(kPageEasy) << int(Section::Settings);
    QTest::newRow("simple, about") << int(kPageEasy) << int(Section::About);
  }
  void signingSectionKeepsItsPage() {
    QFETCH(int, signingPage);
    QFETCH(int, between);
    OpenWindow(QString(), 0);
    QCOMPARE(m_window->ShowPage(signingPage), 0);
    ClickSection(int(Section::Signing));
    QCOMPARE(m_window->CurrentPageId(), signingPage);  // already the signing section's page
    QWidget* page = m_window->PageById(signingPage);
    ClickSection(between);
    QVERIFY(!page->isVisible());
    ClickSection(int(Section::Signing));
    QCOMPARE(m_window->CurrentPageId(), signingPage);
    QCOMPARE(m_window->PageById(signingPage), page);  // the same page, with what was chosen on it
    QVERIFY(page->isVisible());
  }

  // A page that cannot be made leaves the work area empty and says so in the log.
  void pageThatCannotBeMade() {
    m_registry = PageRegistry();
    m_registry.Register(kPageEasy, PagePlacement::PageFrame, [](PageHost&, QWidget*) -> KorvandelPage* { return nullptr; });
    OpenWindow(QString(), 0, false);
    QTRY_VERIFY_WITH_TIMEOUT(kz4test::FrameLogText(*m_folders).find("end CKorvandelDlg::AddPageDialog null2") != std::string::npos, kz4test::kWaitDeadlineMs);
    QCOMPARE(m_window->CurrentPageId(), -1);
    QCOMPARE(m_window->ShowPage(kPageEasyVerify), -1);
    const std::string log = kz4test::FrameLogText(*m_folders);
    QVERIFY(log.find("start CKorvandelDlg::ShowPage 130\r\n") != std::string::npos);
    QVERIFY(log.find("end CKorvandelDlg::AddPageDialog null1\r\n") != std::string::npos);
    QVERIFY(log.find("end CKorvandelDlg::ShowPage -1\r\n") != std::string::npos);
  }

  void flagStrip_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("language");
    QTest::newRow("Polski (560,45)") << QPoint(560, 45) << 0;
    QTest::newRow("English (600,45)") << QPoint(600, 45) << 2;
    QTest::newRow("between two flags (604,45)") << QPoint(604, 45) << -1;
    QTest::newRow("below the strip (560,52)") << QPoint(560, 52) << -1;
    QTest::newRow("above the strip (560,38)") << QPoint(560, 38) << -1;
    QTest::newRow("Русский, first column (605,39)") << QPoint(605, 39) << 1;
    QTest::newRow("Español, last column (759,51)") << QPoint(759, 51) << 7;
    QTest::newRow("after the strip (760,45)") << QPoint(760, 45) << -1;
    QTest::newRow("Deutsch (660,45)") << QPoint(660, 45) << 4;
  }

  // A flag selects its language, applies it and saves conf.xml without a message; any other
  // point changes nothing and saves nothing.
  void flagStrip() {
    QFETCH(QPoint, point);
    QFETCH(int, language);
    QCOMPARE(LanguageAtPoint(point), language);
    MakeCurrent(5);
    OpenWindow(QString(), 0);
    auto* page = static_cast<RecordingPage*>(m_window->PageById(kPageEasy));
    const int languageCalls = page->m_languageCalls;
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, point);
    const bool saved = std::filesystem::exists(m_folders->settings() / "conf.xml");
    if (language < 0) {
      QCOMPARE(g_nLanguage, 5);
      QVERIFY(!saved);
      QCOMPARE(page->m_languageCalls, languageCalls);
    } else {
      QCOMPARE(g_nLanguage, language);
      QCOMPARE(&g_pScreenTexts[ScreenTextKind::MainWindow],
               &g_pLanguageTexts.Table(ScreenTextKind::MainWindow, language));
      QVERIFY(saved);
      QCOMPARE(page->m_languageCalls, languageCalls + 1);
      QCOMPARE(m_window->HeaderCaption(), MainText(1));
      QCOMPARE(m_window->SectionCaption(Section::About), MainText(8).toUpper());
    }
    QVERIFY(m_saveResults.empty());
  }

  // While a worker runs, sections and flags ignore clicks and the cursor keeps its shape.
  void clicksIgnoredWhileNavigationIsOff() {
    OpenWindow(QString(), 0);
    m_window->SetNavigationEnabled(false);
    ClickSection(int(Section::Verification));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(600, 45));
    QTest::mouseMove(m_window.get(), Centre(m_window->SectionRect(Section::About)));
    QCOMPARE(m_window->CurrentPageId(), kPageEasy);
    QVERIFY(m_window->SectionActive(Section::Signing));
    QCOMPARE(g_nLanguage, 0);
    QCOMPARE(m_window->CursorState(), 1);
    m_window->SetNavigationEnabled(true);
    QTest::mouseMove(m_window.get(), Centre(m_window->SectionRect(Section::About)) + QPoint(1, 1));
    QCOMPARE(m_window->CursorState(), 0);
    QCOMPARE(m_window->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(m_window.get(), QPoint(158, 300));  // between the sections and the page
    QCOMPARE(m_window->CursorState(), 1);
    ClickSection(int(Section::Verification));
    QCOMPARE(m_window->CurrentPageId(), kPageEasyVerify);
  }

  // A settings page asks for another settings page; the switch happens after the asking
  // handler, and the settings section later reopens the page last shown.
  void settingsPageSwitch() {
    OpenWindow(QString(), 0);
    ClickSection(int(Section::Settings));
    QCOMPARE(m_window->CurrentPageId(), kPageConfSign);
    m_window->ShowSettingsPage(2);
    QCOMPARE(m_window->CurrentPageId(), kPageConfSign);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CurrentPageId(), kPageConfTSA, kz4test::kWaitDeadlineMs);
    QCOMPARE(m_window->PageById(kPageConfTSA)->geometry(), m_window->PageById(kPageConfSign)->geometry());
    ClickSection(int(Section::About));
    ClickSection(int(Section::Settings));
    QCOMPARE(m_window->CurrentPageId(), kPageConfTSA);
  }

  void f5_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("7 wraps to 0") << 7 << 0;
    QTest::newRow("0 to 1") << 0 << 1;
    QTest::newRow("3 to 4") << 3 << 4;
  }

  // F5 moves to the next language, applies it to the visible page and the window (its menu
  // included), and saves conf.xml without a message.
  void f5() {
    QFETCH(int, from);
    QFETCH(int, to);
    MakeCurrent(from);
    OpenWindow(QString(), 0);
    const QString languageItem = m_window->LanguageItemText();
    KorvandelMessageHook hook(*m_app, [this] { m_window->SetLanguageTexts(); });
    qApp->installEventFilter(&hook);
    auto* page = static_cast<RecordingPage*>(m_window->PageById(kPageEasy));
    const int languageCalls = page->m_languageCalls;
    QTest::keyClick(m_window->windowHandle(), Qt::Key_F5);
    qApp->removeEventFilter(&hook);
    QCOMPARE(g_nLanguage, to);
    QCOMPARE(page->m_languageCalls, languageCalls + 1);
    QCOMPARE(m_window->SectionCaption(Section::Verification), MainText(2).toUpper());
    QCOMPARE(m_window->HeaderCaption(), MainText(1));
    QVERIFY(frametest::ReadBytes(m_folders->settings() / "conf.xml").find("<LANGUAGE>" + std::to_string(to) + "</LANGUAGE>") !=
            std::string::npos);
    QVERIFY(m_saveResults.empty());
    QVERIFY(m_window->LanguageItemText() != languageItem);
    QCOMPARE(m_window->LanguageItemText(), CommonText(10));
    // The key's hint is told in the language it leads to, never in a fixed pair of languages.
    const QString hint = m_window->findChild<QLabel*>(QString::fromLatin1(kF5HintName))->text();
    QCOMPARE(hint, ToQString(g_pScreenTexts[ScreenTextKind::PropertyAbout][3].text));
    QVERIFY2(hint.startsWith(QStringLiteral("F5")) && !hint.contains(QStringLiteral("zmiana/change")), qPrintable(hint));
  }

  // Enter and Esc reach the focused edit box, but no dialog acts on them: the window stays
  // open, and a dialog's default button is not pressed.
  void enterAndEscCloseNothing() {
    OpenWindow(QString(), 0);
    KorvandelMessageHook hook(*m_app, [this] { m_window->SetLanguageTexts(); });
    qApp->installEventFilter(&hook);
    auto* page = static_cast<RecordingPage*>(m_window->PageById(kPageEasy));
    page->m_edit->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(page->m_edit->hasFocus(), kz4test::kWaitDeadlineMs);
    QSignalSpy returns(page->m_edit, &QLineEdit::returnPressed);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Enter);
    QCOMPARE(returns.count(), 2);
    QVERIFY(m_window->isVisible());

    QDialog dialog(m_window.get());
    auto* edit = new QLineEdit(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QSignalSpy clicks(ok, &QPushButton::clicked);
    dialog.move(m_window->pos());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    edit->setFocus();
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
    ok->setFocus();
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(dialog.result(), 0);
    qApp->removeEventFilter(&hook);
    // Without the hook the same keys do close it: the check above can fail.
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
  }

  void sectionCaptions_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QList<bool>>("centred");
    QTest::newRow("Polski") << 0 << QList<bool>{true, true, true};
    QTest::newRow("Русский") << 1 << QList<bool>{false, true, false};
    QTest::newRow("English") << 2 << QList<bool>{true, true, true};
    QTest::newRow("Français") << 3 << QList<bool>{false, false, false};
    QTest::newRow("Deutsch") << 4 << QList<bool>{false, false, true};
    QTest::newRow("Български") << 5 << QList<bool>{true, false, false};
    QTest::newRow("Italiano") << 6 << QList<bool>{true, true, false};
    QTest::newRow("Español") << 7 << QList<bool>{true, true, false};
  }

  // The captions are the language's texts in upper case, with its font size change; the
  // middle three are centred by the language's rule, the first and last always.
  void sectionCaptions() {
    QFETCH(int, language);
    QFETCH(QList<bool>, centred);
    MakeCurrent(language);
    OpenWindow(QString(), 0);
    for (int section = 0; section < kSectionCount; ++section) {
      const auto kind = static_cast<Section>(section);
      QCOMPARE(m_window->SectionCaption(kind), MainText(2 * section).toUpper());
      const bool isCentred = (m_window->SectionCaptionAlignment(kind) & Qt::AlignVCenter) != 0;
      const bool expected = section == 0 || section == 4 ? true : centred[section - 1];
      QCOMPARE(isCentred, expected);
      const auto* caption = m_window->findChild<QLabel*>(QStringLiteral("sectionCaption%1").arg(section));
      QCOMPARE(caption->font().pixelSize(),
               14 + g_pScreenTexts[ScreenTextKind::MainWindow][2 * section].value);
      // The program's one family, in its condensed form.
      QCOMPARE(caption->font().family(), QString::fromLatin1(kProgramFontFamily));
      QVERIFY(caption->font().stretch() < 100);
    }
  }

  // The about page: its texts in the current language, the version and build date after their
  // lead-ins, the hand cursor over the help link and the help opened by a click on it.
  void aboutPageAndHelp() {
    QStringList opened;
    InstallDesktopOpener([&opened](const QString& path, const OpenOutcome&) { opened << path; });
    g_szProgramDir = frametest::BuiltProgramFolder();  // where the build put the help
    OpenWindow(QString(), 0);
    ClickSection(int(Section::About));
    auto* about = static_cast<CPropertyAbout*>(m_window->PageById(kPageAbout));
    QCOMPARE(Text(about, kAboutTitleName), AboutText(0));
    QCOMPARE(Text(about, kAboutHelpLinkName), AboutText(1));
    QCOMPARE(Text(about, kAboutDescriptionName), AboutText(2));
    QCOMPARE(Text(about, kAboutProductName), QStringLiteral("Korvandel"));
    QCOMPARE(Text(about, kAboutVersionLineName), CommonText(13) + QStringLiteral("3.8.0"));
    QCOMPARE(Text(about, kAboutBuildDateName), CommonText(14) + ToQString(kProgramBuildDate));
    const QPoint link = about->pos() + about->HelpLinkRect().center();
    QTest::mouseMove(m_window.get(), link);
    QCOMPARE(m_window->CursorState(), 0);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, about->pos() + QPoint(20, 300));
    QVERIFY(opened.isEmpty());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, link);
    InstallDesktopOpener({});
    QCOMPARE(opened, QStringList{ToQString(g_szProgramDir) + QStringLiteral("/help/korvandel-pl.html")});
    QVERIFY(QFileInfo::exists(opened.first()));
  }

  // The help opens in the program's language where it is written in it, else in English.
  void helpInTheCurrentLanguage() {
    g_szProgramDir = frametest::BuiltProgramFolder();
    const struct {
      int language;
      const char* page;
    } rows[] = {{0, "korvandel-pl.html"}, {1, "korvandel-ru.html"}, {2, "korvandel-en.html"},
                {4, "korvandel-en.html"}, {7, "korvandel-en.html"}};
    const int current = g_nLanguage;
    for (const auto& row : rows) {
      g_nLanguage = row.language;
      const QString path = HelpFilePath();
      QCOMPARE(path, ToQString(g_szProgramDir) + QStringLiteral("/help/") + QLatin1String(row.page));
      QVERIFY(QFileInfo::exists(path));
    }
    g_nLanguage = current;
  }

  // A language change while the about page is shown changes its five texts at once; made while
  // another page is shown, the three texts of showing change when it is next shown, and the
  // version lines at the next change made while it is visible.
  void aboutPageLanguage() {
    OpenWindow(QString(), 0);
    ClickSection(int(Section::About));
    auto* about = static_cast<CPropertyAbout*>(m_window->PageById(kPageAbout));
    SwitchByFlag(QPoint(600, 45));  // English while shown
    QCOMPARE(Text(about, kAboutTitleName), AboutText(0));
    QCOMPARE(Text(about, kAboutVersionLineName), CommonText(13) + QStringLiteral("3.8.0"));
    QCOMPARE(Text(about, kAboutBuildDateName), CommonText(14) + ToQString(kProgramBuildDate));
    const QString englishVersion = Text(about, kAboutVersionLineName);
    ClickSection(int(Section::Signing));
    SwitchByFlag(QPoint(660, 45));  // German while hidden
    ClickSection(int(Section::About));
    QCOMPARE(Text(about, kAboutTitleName), AboutText(0));
    QCOMPARE(Text(about, kAboutHelpLinkName), AboutText(1));
    QCOMPARE(Text(about, kAboutDescriptionName), AboutText(2));
    QCOMPARE(Text(about, kAboutVersionLineName), englishVersion);
    QVERIFY(englishVersion != CommonText(13) + QStringLiteral("3.8.0"));
    // A language whose lead-in is empty shows the version alone.
    ScreenTexts empty(ScreenTextKind::CommonMessages);
    const ScreenTexts& german = g_pScreenTexts[ScreenTextKind::CommonMessages];
    g_pScreenTexts.Set(ScreenTextKind::CommonMessages, empty);
    m_window->SetLanguageTexts();
    QCOMPARE(Text(about, kAboutVersionLineName), QStringLiteral("3.8.0"));
    QCOMPARE(Text(about, kAboutBuildDateName), ToQString(kProgramBuildDate));
    g_pScreenTexts.Set(ScreenTextKind::CommonMessages, german);
  }

  void aboutBox_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("version");
    QTest::newRow("English") << 2 << QStringLiteral("About Korvandel")
                             << QStringLiteral("Korvandel Version 3.8.0");
    QTest::newRow("Polski") << 0 << QStringLiteral("O programie")
                            << QStringLiteral("Korvandel wersja 3.8.0");
    QTest::newRow("Русский") << 1 << QStringLiteral("О программе")
                             << QStringLiteral("Korvandel, версия 3.8.0");
  }

  // The about box of the window menu: its title, the version and the line of the current
  // language (English as the window's template words it).
  void aboutBox() {
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, version);
    MakeCurrent(language);
    CAboutDlg box;
    QCOMPARE(Text(&box, kAboutVersionName), version);
    QCOMPARE(Text(&box, kAboutLineName), CommonText(12));
    QVERIFY(!CommonText(12).isEmpty());
    QCOMPARE(box.windowTitle(), title);
  }

  // The window menu holds what the window manager's menu would: move, close, the language
  // chooser and the about box, in the current language (English as the window's template words
  // it, the language item in Polish as "Wybierz język").
  void windowMenu_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("Polski") << 0 << QStringList{"Przenieś Korvandel",
                                                "Zamknij Korvandel",
                                                "-",
                                                "Wybierz język",
                                                "-",
                                                "&O programie Korvandel..."};
    QTest::newRow("English")
        << 2 << QStringList{"Move Korvandel",     "Close Korvandel", "-", "Select language", "-",
                            "&About Korvandel..."};
    QTest::newRow("Русский") << 1 << QStringList{"Переместить Korvandel",
                                                 "Закрыть Korvandel",
                                                 "-",
                                                 "Выберите язык",
                                                 "-",
                                                 "&О программе Korvandel..."};
    QTest::newRow("Deutsch") << 4 << QStringList{"Korvandel verschieben",
                                                 "Korvandel schließen",
                                                 "-",
                                                 "Sprache wählen",
                                                 "-",
                                                 "&Über Korvandel..."};
  }

  void windowMenu() {
    QFETCH(int, language);
    QFETCH(QStringList, items);
    MakeCurrent(language);
    OpenWindow(QString(), 0);
    QStringList texts;
    for (const QAction* action : m_window->WindowMenu()->actions()) {
      texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QCOMPARE(texts, items);
    m_window->WindowMenu()->actions()[1]->trigger();
    QVERIFY(!m_window->isVisible());
  }

  // The menu's language item runs the chooser: the new language is applied, conf.xml is saved
  // with its message and the item takes the caption of the new language.
  void menuLanguageChooser() {
    OpenWindow(QString(), 0);
    QCOMPARE(m_window->LanguageItemText(), QStringLiteral("Wybierz język"));
    bool drove = false;
    QTimer::singleShot(0, this, [&drove] {
      auto* dialog = dynamic_cast<CDialogLanguage*>(QApplication::activeModalWidget());
      drove = dialog != nullptr;
      if (dialog != nullptr) {
        dialog->findChild<QComboBox*>(QString::fromLatin1(kLanguageCombo))->setCurrentIndex(1);  // English
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(kLanguageOkButton)), Qt::LeftButton);
      }
    });
    m_window->WindowMenu()->actions()[3]->trigger();
    QVERIFY(drove);
    QCOMPARE(g_nLanguage, 2);
    QCOMPARE(m_saveResults, std::vector<bool>{true});
    QCOMPARE(m_window->LanguageItemText(), QStringLiteral("Select language"));
    QCOMPARE(m_window->HeaderCaption(), MainText(1));
    QCOMPARE(MainText(1), QStringLiteral("Signing documents"));
  }

  void textsFit_data() {
    QTest::addColumn<int>("language");
    const char* const names[] = {"Polski", "Русский", "English", "Français", "Deutsch", "Български", "Italiano", "Español"};
    for (int language = 0; language < 8; ++language) {
      QTest::newRow(names[language]) << language;
    }
  }

  // Every text of the main window, the about page and the about box fits its label in every
  // language: one-line labels by width, wrapped ones by the height of the wrapped text.
  void textsFit() {
    QFETCH(int, language);
    MakeCurrent(language);
    OpenWindow(QString(), 0);
    ClickSection(int(Section::About));
    CAboutDlg box;
    int checked = 0;
    for (QWidget* top : {static_cast<QWidget*>(m_window.get()), static_cast<QWidget*>(&box)}) {
      for (const QLabel* label : top->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->isHidden()) {
          continue;
        }
        const QFontMetrics metrics(label->font());
        const int indent = label->indent() > 0 ? label->indent() : 0;
        if (label->wordWrap()) {
          const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                                    Qt::TextWordWrap | Qt::AlignHCenter, label->text());
          QVERIFY2(needed.height() <= label->height() && needed.width() <= label->width(),
                   qPrintable(label->text()));
        } else {
          QVERIFY2(metrics.horizontalAdvance(label->text()) + indent <= label->width() &&
                       metrics.height() <= label->height(),
                   qPrintable(label->text()));
        }
        ++checked;
      }
    }
    QVERIFY(checked >= 15);  // window 7, about page 6, about box 2
  }

  void screenshot() {
    const QByteArray folder = qgetenv("KZ4_FRAME_SCREENSHOTS");
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_FRAME_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
    UseProgramFont();  // as the program's application has it
    PageRegistry programPages;
    RegisterProgramPages(programPages);
    const struct {
      int language;
      const char* suffix;
    } languages[] = {{0, "pl"}, {2, "en"}, {3, "fr"}, {1, "ru"}};
    for (const auto& shot : languages) {
      MakeCurrent(shot.language);
      CKorvandelDlg window(*m_app, programPages, u"/home/user/Dokumenty/umowa.pdf.xades", 6);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window, kz4test::kWaitDeadlineMs));
      QTRY_COMPARE_WITH_TIMEOUT(window.CurrentPageId(), kPageEasyVerify, kz4test::kWaitDeadlineMs);
      Save(window.grab(), folder, "main-window", shot.suffix);
      QTest::mouseClick(&window, Qt::LeftButton, {}, window.SectionRect(Section::About).center());
      QCOMPARE(window.CurrentPageId(), kPageAbout);
      Save(window.grab(), folder, "about-page", shot.suffix);
      window.close();
      CAboutDlg box;
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
      Save(box.grab(), folder, "about-box", shot.suffix);
      box.close();
    }
  }

 private:
  void OpenWindow(const QString& path, int mode, bool waitForPage = true) {
    m_window = std::make_unique<CKorvandelDlg>(*m_app, m_registry, ToU16(path), mode);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kz4test::kWaitDeadlineMs));
    if (waitForPage) {
      QTRY_VERIFY_WITH_TIMEOUT(m_window->CurrentPageId() != -1, kz4test::kWaitDeadlineMs);
    }
  }

  void ClickSection(int section) {
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, Centre(m_window->SectionRect(static_cast<Section>(section))));
  }

  void SwitchByFlag(QPoint flag) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, flag); }

  static QString AboutText(int entry) { return ToQString(g_pScreenTexts[ScreenTextKind::PropertyAbout][entry].text); }
  static QString CommonText(int entry) { return ToQString(g_pScreenTexts[ScreenTextKind::CommonMessages][entry].text); }
  static QString Text(QWidget* parent, const char* name) {
    auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<missing>");
  }

  static void Save(const QPixmap& picture, const QByteArray& folder, const char* name, const char* suffix) {
    const QString file = QString::fromLocal8Bit(folder) + QStringLiteral("/%1-%2.png").arg(QLatin1String(name), QLatin1String(suffix));
    QVERIFY(picture.save(file));
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
  std::vector<bool> m_saveResults;
  PageRegistry m_registry;
  std::unique_ptr<CKorvandelDlg> m_window;
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
