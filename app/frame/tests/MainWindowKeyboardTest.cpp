// The main window without a mouse: Tab reaches the five sections and the eight flags, the arrow
// keys move along each row and Enter chooses, with the key hook in place (its rule that Enter and
// Esc close no dialog of the program stays); the about box closes with its own button.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "BuiltTexts.h"
#include "CAboutDlg.h"
#include "CKorvandelDlg.h"
#include "FlagStrip.h"
#include "FrameFolders.h"
#include "KorvandelApp.h"
#include "KorvandelMessageHook.h"
#include "LoadLanguageTexts.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SelectLanguage.h"
#include "WaitDeadline.h"

class MainWindowKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(frametest::LoadBuiltLanguageTexts(), 8);
  }

  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    m_app = std::make_unique<CKorvandelApp>();
    g_nLanguage = 0;
    g_nLastLanguage = -1;
    SelectLanguage();
    RegisterProgramPages(m_registry);
    m_window = std::make_unique<CKorvandelDlg>(*m_app, m_registry, std::u16string(), 0);
    m_hook = std::make_unique<KorvandelMessageHook>(*m_app, [this] { m_window->SetLanguageTexts(); });
    qApp->installEventFilter(m_hook.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kz4test::kWaitDeadlineMs));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get(), kz4test::kWaitDeadlineMs));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CurrentPageId(), kPageEasy, kz4test::kWaitDeadlineMs);
  }

  void cleanup() {
    qApp->removeEventFilter(m_hook.get());
    m_hook.reset();
    m_window.reset();
    m_app.reset();
    m_folders.reset();
    m_registry = PageRegistry();
  }

  void sections_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("page");
    QTest::newRow("verification") << int(Section::Verification) << kPageEasyVerify;
    QTest::newRow("extension") << int(Section::Extension) << kPageEasyAppend;
    QTest::newRow("settings") << int(Section::Settings) << kPageConfSign;
    QTest::newRow("about") << int(Section::About) << kPageAbout;
  }

  // Tab reaches the first section, Down moves to the wanted one, Enter shows its page; Up comes
  // back and Enter on signing shows the signing page again.
  void sections() {
    QFETCH(int, section);
    QFETCH(int, page);
    TabTo(QString::fromLatin1(kSectionKeyPrefix) + QLatin1Char('0'));
    for (int step = 0; step < section; ++step) {
      Key(Qt::Key_Down);
    }
    QCOMPARE(FocusName(), QString::fromLatin1(kSectionKeyPrefix) + QString::number(section));
    Key(Qt::Key_Return);
    QCOMPARE(m_window->CurrentPageId(), page);
    QVERIFY(m_window->SectionActive(static_cast<Section>(section)));
    QVERIFY(m_window->isVisible());
    for (int step = 0; step < section + 2; ++step) {
      Key(Qt::Key_Up);  // stops at the first section
    }
    QCOMPARE(FocusName(), QString::fromLatin1(kSectionKeyPrefix) + QLatin1Char('0'));
    Key(Qt::Key_Enter);
    QCOMPARE(m_window->CurrentPageId(), kPageEasy);
    QVERIFY(m_window->SectionActive(Section::Signing));
  }

  void flags_data() {
    QTest::addColumn<int>("position");
    for (int position = 0; position < static_cast<int>(kFlagPlaces.size()); ++position) {
      QTest::addRow("flag %d, language %d", position, kFlagPlaces[static_cast<size_t>(position)].language)
          << position;
    }
  }

  // Tab goes on from the sections to the flags; Right moves along the strip and Enter switches
  // to that flag's language and saves it.
  void flags() {
    QFETCH(int, position);
    const int language = kFlagPlaces[static_cast<size_t>(position)].language;
    g_nLanguage = 5;
    SelectLanguage();
    TabTo(QString::fromLatin1(kFlagKeyPrefix) + QString::number(kFlagPlaces[0].language));
    for (int step = 0; step < position; ++step) {
      Key(Qt::Key_Right);
    }
    QCOMPARE(FocusName(), QString::fromLatin1(kFlagKeyPrefix) + QString::number(language));
    Key(Qt::Key_Return);
    QCOMPARE(g_nLanguage, language);
    QVERIFY(frametest::ReadBytes(m_folders->settings() / "conf.xml")
                .find("<LANGUAGE>" + std::to_string(language) + "</LANGUAGE>") != std::string::npos);
    QVERIFY(m_window->isVisible());
  }

  // While a worker runs, the keyboard chooses nothing either.
  void nothingChosenWhileNavigationIsOff() {
    m_window->SetNavigationEnabled(false);
    TabTo(QString::fromLatin1(kSectionKeyPrefix) + QLatin1Char('1'));
    Key(Qt::Key_Return);
    QCOMPARE(m_window->CurrentPageId(), kPageEasy);
    TabTo(QString::fromLatin1(kFlagKeyPrefix) + QLatin1Char('2'));
    Key(Qt::Key_Return);
    QCOMPARE(g_nLanguage, 0);
  }

  // The about box has a close button with a caption; Enter and Esc still close nothing, a
  // click on the button (or Space on it) closes the box.
  void aboutBoxCloseButton() {
    CAboutDlg box(m_window.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
    auto* close = box.findChild<QPushButton*>(QString::fromLatin1(kAboutCloseName));
    QVERIFY(close != nullptr);
    QVERIFY(close->isVisible());
    QVERIFY(!close->text().isEmpty());
    QVERIFY(box.rect().contains(close->geometry().translated(close->parentWidget()->pos())));
    close->setFocus();
    QTest::keyClick(box.windowHandle(), Qt::Key_Return);
    QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
    QVERIFY(box.isVisible());
    QTest::keyClick(box.windowHandle(), Qt::Key_Space);
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Rejected));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!box.isVisible());
  }

 private:
  QString FocusName() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName() : QString();
  }

  void Key(Qt::Key key) { QTest::keyClick(m_window->windowHandle(), key); }

  // Presses Tab until the named place has the focus; fails when a full round never reaches it.
  void TabTo(const QString& name) {
    for (int presses = 0; presses < 60 && FocusName() != name; ++presses) {
      Key(Qt::Key_Tab);
    }
    QCOMPARE(FocusName(), name);
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
  PageRegistry m_registry;
  std::unique_ptr<CKorvandelDlg> m_window;
  std::unique_ptr<KorvandelMessageHook> m_hook;
};

QTEST_MAIN(MainWindowKeyboardTest)
#include "MainWindowKeyboardTest.moc"
