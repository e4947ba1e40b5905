// Settings are never lost: a language switch (F5, a flag, the chooser) writes conf.xml with the
// new language and every other setting as the file held it, also after a start whose store lacks
// the default certificate; closing the main window with unsaved changes on the signing settings
// page asks as leaving the page does, and each answer does what it says.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "BuiltTexts.h"
#include "CDialogLanguage.h"
#include "CKorvandelDlg.h"
#include "CPropageConfSign.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "KorvandelApp.h"
#include "KorvandelMessageHook.h"
#include "LoadLanguageTexts.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ScriptedDialogServices.h"
#include "SelectLanguage.h"
#include "WaitDeadline.h"

namespace {

// A thumbprint of no certificate in the test's (empty) store.
constexpr char kAbsentThumbprint[] = "0123456789ABCDEF0123456789ABCDEF01234567";

// conf.xml as the program writes it, built here independently of the writer.
std::string ConfBytes(int language) {
  const QString folder = QStringLiteral("/home/jan/podpisane/");
  const QByteArray folderBytes(reinterpret_cast<const char*>(folder.utf16()), folder.size() * 2);
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><confList>") +
         "<conf cert=\"1\">" + kAbsentThumbprint + "</conf><conf Comments=\"0\"/><conf Histry=\"1\"/>" +
         "<conf Path=\"1\">" + folderBytes.toBase64().toStdString() + "</conf><SHA_TYPE>SHA-256</SHA_TYPE>" +
         "<LANGUAGE>" + std::to_string(language) + "</LANGUAGE></confList>";
}

const TextEntry& ConfSignText(int entry) { return g_pScreenTexts[ScreenTextKind::PropageConfSign][entry]; }
}  // namespace

class SettingsKeptTest : public QObject {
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
    m_dialogs = std::make_unique<ScriptedDialogServices>();
    m_installed = std::make_unique<ScopedDialogServices>(*m_dialogs);
    g_nLanguage = 0;
    g_nLastLanguage = -1;
    SelectLanguage();
    RegisterProgramPages(m_registry);
  }

  void cleanup() {
    m_window.reset();
    m_installed.reset();
    m_dialogs.reset();
    m_app.reset();
    m_folders.reset();
    m_registry = PageRegistry();
  }

  void languageSwitchSavesOnlyTheLanguage_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("language");
    QTest::addColumn<size_t>("messages");
    QTest::newRow("F5") << "F5" << 1 << size_t{0};
    QTest::newRow("flag English") << "flag" << 2 << size_t{0};
    QTest::newRow("chooser English") << "chooser" << 2 << size_t{1};
  }

  // Started with a store that lacks the default certificate (so it is off for the run), a
  // language switch leaves conf.xml as it was but for the language, and cert.xml untouched.
  void languageSwitchSavesOnlyTheLanguage() {
    QFETCH(QString, way);
    QFETCH(int, language);
    QFETCH(size_t, messages);
    const std::filesystem::path conf = m_folders->settings() / "conf.xml";
    const std::filesystem::path cert = m_folders->settings() / "cert.xml";
    frametest::WriteBytes(conf, ConfBytes(0));
    frametest::WriteBytes(cert, "MIIBdGVzdA==\r\n");
    QCOMPARE(m_app->LoadSign(), 1);
    QCOMPARE(m_app->m_bUseDefaultCert, 0);  // not in the store: off for this run
    QCOMPARE(m_app->m_nHashType, 1);
    SelectLanguage();
    OpenWindow();
    if (way == "F5") {
      KorvandelMessageHook hook(*m_app, [this] { m_window->SetLanguageTexts(); });
      qApp->installEventFilter(&hook);
      QTest::keyClick(m_window->windowHandle(), Qt::Key_F5);
      qApp->removeEventFilter(&hook);
    } else if (way == "flag") {
      QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(590, 45));
    } else {
      QTimer::singleShot(0, this, [] {
        // A failed check returns early: whatever opened is closed all the same, so that the
        // handler returns.
        const QPointer<QWidget> modal = QApplication::activeModalWidget();
        const auto closeOnExit = qScopeGuard([&modal] {
          if (modal != nullptr && modal->isVisible()) {
            modal->close();
          }
        });
        auto* dialog = dynamic_cast<CDialogLanguage*>(modal.data());
        QVERIFY(dialog != nullptr);
        dialog->findChild<QComboBox*>(QString::fromLatin1(kLanguageCombo))->setCurrentIndex(1);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(kLanguageOkButton)), Qt::LeftButton);
      });
      m_window->OnSelectLanguage();
    }
    QCOMPARE(g_nLanguage, language);
    QCOMPARE(frametest::ReadBytes(conf), ConfBytes(language));
    QCOMPARE(frametest::ReadBytes(cert), std::string("MIIBdGVzdA==\r\n"));
    QCOMPARE(m_saveResults.size(), messages);
    // The next start finds the default certificate switched on, as the user left it.
    CKorvandelApp next;
    QCOMPARE(next.LoadSign(), 1);
    QCOMPARE(ToQString(next.m_strDefaultCertHash), QString::fromLatin1(kAbsentThumbprint));
    QCOMPARE(g_nLanguage, language);
  }

  // A digest chosen for the run and not saved stays out of conf.xml when the language changes;
  // a save on the page writes it, and later switches keep what was saved.
  void languageSwitchAfterASaveKeepsTheSavedValues() {
    const std::filesystem::path conf = m_folders->settings() / "conf.xml";
    frametest::WriteBytes(conf, ConfBytes(0));
    m_app->LoadSign();
    m_app->m_nHashType = 3;  // changed for this run only
    OpenWindow();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(590, 45));
    QCOMPARE(frametest::ReadBytes(conf), ConfBytes(2));
    m_app->m_bXmlComments = 1;
    m_app->SaveSign(0);
    const std::string saved = frametest::ReadBytes(conf);
    QVERIFY(saved.find("<conf Comments=\"1\"/>") != std::string::npos);
    QVERIFY(saved.find("<SHA_TYPE>SHA-512</SHA_TYPE>") != std::string::npos);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(660, 45));
    std::string expected = saved;
    expected.replace(expected.find("<LANGUAGE>2<"), 12, "<LANGUAGE>4<");
    QCOMPARE(frametest::ReadBytes(conf), expected);
  }

  void closingWithUnsavedChangesAsks_data() {
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("answer");
    QTest::newRow("changed, yes saves") << true << int(MessageAnswer::Yes);
    QTest::newRow("changed, no discards") << true << int(MessageAnswer::No);
    QTest::newRow("unchanged asks nothing") << false << int(MessageAnswer::Yes);
  }

  // Closing the window on the signing settings page with a change asks the page's question;
  // yes writes conf.xml with the change, no writes nothing; the window closes either way (the
  // question offers no cancel).
  void closingWithUnsavedChangesAsks() {
    QFETCH(bool, change);
    QFETCH(int, answer);
    const std::filesystem::path conf = m_folders->settings() / "conf.xml";
    OpenWindow();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, m_window->SectionRect(Section::Settings).center());
    QCOMPARE(m_window->CurrentPageId(), kPageConfSign);
    QWidget* page = m_window->PageById(kPageConfSign);
    if (change) {
      auto* sha512 = page->findChild<QRadioButton*>(QString::fromLatin1(kConfSignSha512));
      QTest::mouseClick(sha512, Qt::LeftButton, {}, QPoint(8, sha512->height() / 2));
      QVERIFY(sha512->isChecked());
    }
    m_dialogs->AddMessageAnswer(static_cast<MessageAnswer>(answer));
    QVERIFY(!std::filesystem::exists(conf));
    m_window->close();
    QVERIFY(!m_window->isVisible());
    const auto asked = m_dialogs->AskedSoFar();
    QCOMPARE(asked.size(), size_t{change ? 1u : 0u});
    if (!change) {
      QVERIFY(!std::filesystem::exists(conf));
      return;
    }
    QCOMPARE(ToQString(asked[0].message.text), ToQString(ConfSignText(14).text));
    QCOMPARE(ToQString(asked[0].message.caption), ToQString(ConfSignText(13).text));
    QVERIFY(asked[0].message.buttons == MessageButtons::YesNo);
    const bool yes = static_cast<MessageAnswer>(answer) == MessageAnswer::Yes;
    QCOMPARE(std::filesystem::exists(conf), yes);
    QCOMPARE(m_app->m_nHashType, yes ? 3 : kDefaultHashType);
    if (yes) {
      QVERIFY(frametest::ReadBytes(conf).find("<SHA_TYPE>SHA-512</SHA_TYPE>") != std::string::npos);
      QCOMPARE(m_saveResults, std::vector<bool>{true});
    }
  }

  // Closing on a page that is no settings page asks nothing.
  void closingOnAnotherPageAsksNothing() {
    OpenWindow();
    m_window->close();
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_dialogs->AskedCount(), size_t{0});
  }

 private:
  void OpenWindow() {
    m_window = std::make_unique<CKorvandelDlg>(*m_app, m_registry, std::u16string(), 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kz4test::kWaitDeadlineMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->CurrentPageId() != -1, kz4test::kWaitDeadlineMs);
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::vector<bool> m_saveResults;
  PageRegistry m_registry;
  std::unique_ptr<CKorvandelDlg> m_window;
};

QTEST_MAIN(SettingsKeptTest)
#include "SettingsKeptTest.moc"
