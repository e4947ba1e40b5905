// The settings sheet as a whole, in the main window: a click on every heading of the strip leads
// to its page from every settings page and back, in the languages whose strips differ, with the
// program's pages registered or none but the placeholder the window falls back on; the settings
// section reopens the settings page last shown, never an empty work area, also after a page that
// could not be made.
// Run with the argument "screenshot" under xvfb-run, it writes pictures of the placeholder page
// in Polish, English and Russian into the folder KZ4_FRAME_SCREENSHOTS names.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <memory>

#include "BuiltTexts.h"
#include "CKorvandelDlg.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "KorvandelApp.h"
#include "MainWindowLayout.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ScriptedDialogServices.h"
#include "SelectLanguage.h"
#include "SettingsHeadingStrip.h"
#include "SettingsPage.h"
#include "SettingsPlaceholderPage.h"
#include "WaitDeadline.h"

namespace {

// How the registry of a case holds the settings pages.
enum class SettingsPages {
  ProgramPages,     // the program's pages
  NoSettingsPages,  // the work pages alone: every heading falls back on the placeholder
};

void MakeCurrent(int language) {
  g_nLanguage = language;
  g_nLastLanguage = -1;
  SelectLanguage();
}

// Where a click on that heading of the strip falls, in the language the page shows.
QPoint HeadingPoint(int language, int heading) {
  const HeadingExtents e = HeadingExtentsOf(language);
  const int bounds[] = {1, e.a, e.b, e.c, e.d};
  return QPoint((bounds[heading] + bounds[heading + 1]) / 2, 10);
}

}  // namespace

Q_DECLARE_METATYPE(SettingsPages)

class SettingsSheetTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(frametest::LoadBuiltLanguageTexts(), 8); }

  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    kz4test::SwitchFrameLogOn();
    m_app = std::make_unique<CKorvandelApp>();
    m_app->m_showSaveResult = [](bool) { QFAIL("nothing is saved while only switching pages"); };
    m_dialogs = std::make_unique<ScriptedDialogServices>();
    m_installed = std::make_unique<ScopedDialogServices>(*m_dialogs);
    MakeCurrent(0);
    m_registry = PageRegistry();
  }

  void cleanup() {
    m_window.reset();
    m_installed.reset();
    m_dialogs.reset();
    m_app.reset();
    m_folders.reset();
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    }
  }

  void everyHeadingFromEveryPage_data() {
    QTest::addColumn<SettingsPages>("pages");
    QTest::addColumn<int>("language");
    const struct {
      SettingsPages pages;
      const char* name;
    } registries[] = {{SettingsPages::ProgramPages, "program pages"},
                      {SettingsPages::NoSettingsPages, "no settings pages"}};
    // Polish, Russian and English strips put the headings at different places.
    for (const auto& registry : registries) {
      for (const auto& [language, name] : {std::pair{0, "pl"}, std::pair{1, "ru"}, std::pair{2, "en"}}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(registry.name), QLatin1String(name))))
            << registry.pages << language;
      }
    }
  }

  // From every settings page, a click on every other heading shows that page in the settings
  // frame with its own heading marked, and a click on the first page's heading there leads
  // back; the settings section then reopens the page last shown. Nothing asks anything.
  void everyHeadingFromEveryPage() {
    QFETCH(SettingsPages, pages);
    QFETCH(int, language);
    Register(pages);
    MakeCurrent(language);
    OpenWindow();
    ClickSection(Section::Settings);
    QCOMPARE(m_window->CurrentPageId(), kPageConfSign);
    int routes = 0;
    for (int from = 0; from < kSettingsPageCount; ++from) {
      ShowByHeading(from);
      for (int to = 0; to < kSettingsPageCount; ++to) {
        if (to == from) {
          continue;
        }
        ShowByHeading(to);
        ShowByHeading(from);
        if (QTest::currentTestFailed()) {
          return;
        }
        ++routes;
      }
      // Away to another section and back: the page last shown again.
      ClickSection(Section::About);
      QCOMPARE(m_window->CurrentPageId(), kPageAbout);
      ClickSection(Section::Settings);
      QCOMPARE(m_window->CurrentPageId(), kPageConfSign + from);
      QVERIFY(m_window->PageById(kPageConfSign + from)->isVisible());
    }
    QCOMPARE(routes, kSettingsPageCount * (kSettingsPageCount - 1));
    // One page per settings heading, made once and kept.
    for (int heading = 0; heading < kSettingsPageCount; ++heading) {
      QVERIFY(m_window->PageById(kPageConfSign + heading) != nullptr);
    }
    QCOMPARE(m_dialogs->AskedCount(), size_t{0});
    m_window->close();
  }

  // A settings page the program does not hold shows the placeholder: its heading marked on the
  // strip in the window's language, the settings header in the work area.
  void placeholderShowsStripAndHeader() {
    Register(SettingsPages::NoSettingsPages);
    MakeCurrent(2);
    OpenWindow();
    ClickSection(Section::Settings);
    ShowByHeading(kHeadingHistory);
    auto* history = dynamic_cast<SettingsPlaceholderPage*>(m_window->PageById(kPageConfHistry));
    QVERIFY(history != nullptr);
    QCOMPARE(history->HeadingStrip().Language(), 2);
    QCOMPARE(history->findChild<QLabel*>(QString::fromLatin1(kPlaceholderTextName))->text(),
             ToQString(g_pScreenTexts[ScreenTextKind::MainWindow][7].text));
    // The language changes while it is shown: the strip and the text follow.
    MakeCurrent(1);
    m_window->SetLanguageTexts();
    QCOMPARE(history->HeadingStrip().Language(), 1);
    QCOMPARE(history->findChild<QLabel*>(QString::fromLatin1(kPlaceholderTextName))->text(),
             ToQString(g_pScreenTexts[ScreenTextKind::MainWindow][7].text));
    m_window->close();
  }

  // A settings page that cannot be made leaves the work area empty, as any page does; the
  // settings section then reopens the page shown before it, not the empty area again.
  void pageThatCannotBeMadeIsNotReopened() {
    Register(SettingsPages::ProgramPages);
    m_registry.Register(kPageConfTSA, PagePlacement::SettingsFrame,
                        [](PageHost&, QWidget*) -> KorvandelPage* { return nullptr; });
    OpenWindow();
    ClickSection(Section::Settings);
    ShowByHeading(kHeadingVerification);
    ClickHeading(kHeadingTimeStamps);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CurrentPageId(), -1, kz4test::kWaitDeadlineMs);
    ClickSection(Section::Settings);
    QCOMPARE(m_window->CurrentPageId(), kPageConfVerify);
    QVERIFY(m_window->PageById(kPageConfVerify)->isVisible());
    ClickSection(Section::About);
    ClickSection(Section::Settings);
    QCOMPARE(m_window->CurrentPageId(), kPageConfVerify);
    m_window->close();
  }

  void screenshot() {
    const QByteArray folder = qgetenv("KZ4_FRAME_SCREENSHOTS");
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_FRAME_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
    UseProgramFont();
    Register(SettingsPages::NoSettingsPages);
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      MakeCurrent(language);
      OpenWindow();
      ClickSection(Section::Settings);
      ShowByHeading(kHeadingHistory);
      const QString file = QString::fromLocal8Bit(folder) + QStringLiteral("/settings-placeholder-%1.png").arg(QLatin1String(suffix));
      QVERIFY(m_window->grab().save(file));
      m_window->close();
      m_window.reset();
    }
  }

 private:
  void Register(SettingsPages pages) {
    if (pages != SettingsPages::NoSettingsPages) {
      RegisterProgramPages(m_registry);
    } else {
      PageRegistry program;
      RegisterProgramPages(program);
      for (int id : {kPageEasy, kPageAdvSign, kPageEasyVerify, kPageEasyAppend, kPageAbout}) {
        m_registry.Register(id, program.Find(id)->placement, program.Find(id)->factory);
      }
    }
    for (int heading = 0; heading < kSettingsPageCount; ++heading) {
      const bool registered = m_registry.Find(kPageConfSign + heading) != nullptr;
      // The program holds every settings page; without them each heading has the placeholder.
      QCOMPARE(registered, pages == SettingsPages::ProgramPages);
    }
  }

  void OpenWindow() {
    m_window = std::make_unique<CKorvandelDlg>(*m_app, m_registry, u"", 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kz4test::kWaitDeadlineMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->CurrentPageId() != -1, kz4test::kWaitDeadlineMs);
  }

  // Sections ignore clicks while a page's worker runs (the history page reads on every show), so
  // the click waits until navigation is on again.
  void ClickSection(Section section) {
    QTRY_VERIFY_WITH_TIMEOUT(m_window->NavigationEnabled(), kz4test::kWaitDeadlineMs);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, m_window->SectionRect(section).center());
  }

  // A click on that heading of the strip of the settings page shown.
  void ClickHeading(int heading) {
    const int current = m_window->CurrentPageId();
    QVERIFY(current >= kPageConfSign && current < kPageConfSign + kSettingsPageCount);
    auto* page = dynamic_cast<SettingsPage*>(m_window->PageById(current));
    QVERIFY2(page != nullptr, "every settings heading leads to a settings page with the strip");
    QCOMPARE(page->HeadingStrip().Language(), g_nLanguage);
    QTest::mouseClick(page, Qt::LeftButton, {}, HeadingPoint(g_nLanguage, heading));
  }

  // The heading's page, shown by a click on its heading (nothing when it is the page shown):
  // visible in the settings frame with the strip in the window's language, the only page shown.
  void ShowByHeading(int heading) {
    const int wanted = kPageConfSign + heading;
    if (m_window->CurrentPageId() != wanted) {
      ClickHeading(heading);
      QTRY_COMPARE_WITH_TIMEOUT(m_window->CurrentPageId(), wanted, kz4test::kWaitDeadlineMs);
    }
    KorvandelPage* page = m_window->PageById(wanted);
    QVERIFY(page->isVisible());
    QCOMPARE(page->geometry(), layout::kPageFrame);
    auto* settings = dynamic_cast<SettingsPage*>(page);
    QVERIFY(settings != nullptr);
    QCOMPARE(settings->HeadingStrip().Language(), g_nLanguage);
    QVERIFY(settings->HeadingStrip().isVisible());
    int shown = 0;
    for (int id = kPageConfSign; id < kPageConfSign + kSettingsPageCount; ++id) {
      shown += m_window->PageById(id) != nullptr && m_window->PageById(id)->isVisible() ? 1 : 0;
    }
    QCOMPARE(shown, 1);
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
  PageRegistry m_registry;
  std::unique_ptr<CKorvandelDlg> m_window;
};

QTEST_MAIN(SettingsSheetTest)
#include "SettingsSheetTest.moc"
