// The language chooser under the offscreen platform, and the language command around it, over
// the generated text.dat: list order, title, OK and Cancel, and conf.xml saved with its message.
// Run with the argument "screenshot" under xvfb-run, it writes pictures of the dialog in Polish
// and in English, and of its open list, into the folder KZ4_LANGUAGE_SCREENSHOTS names.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>

#include "CDialogLanguage.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "KorvandelApp.h"
#include "LanguageChooser.h"
#include "LanguageList.h"
#include "LanguageSwitch.h"
#include "LoadLanguageTexts.h"
#include "ProgramValues.h"
#include "SelectLanguage.h"
#include "TempDir.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace {

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Names by language index (the block order of text.dat).
const char* const kNameOfLanguage[] = {"Polski", "Русский", "English", "Français",
                                       "Deutsch", "Български", "Italiano", "Español"};

template <class T>
T* Child(QWidget* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

// Runs the dialog for real: a zero-delay timer acts on it once it is the modal window.
LanguageDialogRunner DriveModal(std::function<void(CDialogLanguage&)> steps, bool* drove) {
  return [steps = std::move(steps), drove](CDialogLanguage& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog, steps, drove] {
      *drove = QApplication::activeModalWidget() == &dialog;
      steps(dialog);
    });
    return dialog.exec();
  };
}

QString PicturePath(const QByteArray& folder, const char* file) {
  return QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(file);
}

std::string ConfXml(const std::filesystem::path& settingsFolder) {
  return frametest::ReadBytes(settingsFolder / "conf.xml");
}

}  // namespace

class LanguageDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    g_szProgramDir = kz4::text::ToUtf16(std::filesystem::path(KZ4_TEXT_DAT).parent_path().string());
    LoadLanguageTexts();
    QCOMPARE(g_pLanguageTexts.LanguageCount(), 8);
  }

  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    kz4test::SwitchFrameLogOn();
    m_app = std::make_unique<CKorvandelApp>();
    m_saveResults.clear();
    m_app->m_showSaveResult = [this](bool saved) { m_saveResults.push_back(saved); };
    m_applied = 0;
  }

  void cleanup() {
    m_app.reset();
    m_folders.reset();
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY(!window->isVisible());
    }
  }

  void listOrder_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%s", kNameOfLanguage[language]) << language;
    }
  }

  // The caller opens the dialog on the list position of the language; that row shows the
  // language's own name, and the list always holds the eight names in list order.
  void listOrder() {
    QFETCH(int, language);
    CDialogLanguage dialog;
    dialog.m_nLanguage = LanguageListPosition(language);
    dialog.OnInitDialog();
    QComboBox* combo = Child<QComboBox>(&dialog, kLanguageCombo);
    QVERIFY(combo == dialog.m_comboLanguages);
    QCOMPARE(combo->count(), 8);
    const QStringList expected = {"Polski", "English", "Русский", "Français",
                                  "Deutsch", "Български", "Italiano", "Español"};
    for (int row = 0; row < 8; ++row) {
      QCOMPARE(combo->itemText(row), expected[row]);
    }
    QCOMPARE(combo->currentText(), QString::fromUtf8(kNameOfLanguage[language]));
    QCOMPARE(LanguageListPosition(LanguageListPosition(language)), language);
  }

  void title_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("title");
    QTest::newRow("Polski") << 0 << QStringLiteral("Wybierz język");
    QTest::newRow("English") << 1 << QStringLiteral("Select language");
    QTest::newRow("Русский") << 2 << QStringLiteral("Выберите язык");
    QTest::newRow("Español") << 7 << QStringLiteral("Seleccionar idioma");
    QTest::newRow("outside the list") << -1 << QStringLiteral("Select language");
  }

  // Title, label and cancel button speak the language of the position the dialog opens on (as
  // the caller opens it: the current language); Polish and English word the title as the
  // template does.
  void title() {
    QFETCH(int, position);
    QFETCH(QString, title);
    CDialogLanguage dialog;
    dialog.m_nLanguage = position;
    dialog.OnInitDialog();
    QCOMPARE(dialog.m_strTitle, title);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(Child<QLabel>(&dialog, kLanguageTitleLabel)->text(), title);
    const int language = position >= 0 && position < 8 ? LanguageListPosition(position) : 2;
    QCOMPARE(Child<QPushButton>(&dialog, kLanguageCancelButton)->text(),
             QString::fromStdU16String(
                 g_pLanguageTexts.Table(ScreenTextKind::CommonMessages, language)[8].text));
    QCOMPARE(Child<QPushButton>(&dialog, kLanguageOkButton)->text(), QStringLiteral("OK"));
  }

  // Russian is current; the dialog shows "Русский" selected, and choosing "English" makes
  // English current, lets the window re-apply its texts and saves conf.xml with its message.
  void chooserFromRussianToEnglish() {
    MakeCurrent(1);
    QString shownFirst;
    bool drove = false;
    const bool changed = RunChooser(
        DriveModal(
            [&shownFirst](CDialogLanguage& dialog) {
              QComboBox* combo = Child<QComboBox>(&dialog, kLanguageCombo);
              shownFirst = combo->currentText();
              combo->setCurrentIndex(1);
              QTest::mouseClick(Child<QPushButton>(&dialog, kLanguageOkButton), Qt::LeftButton);
            },
            &drove));
    QVERIFY(drove);
    QVERIFY(changed);
    QCOMPARE(shownFirst, QStringLiteral("Русский"));
    QCOMPARE(g_nLanguage, 2);
    QCOMPARE(&g_pScreenTexts[ScreenTextKind::MainWindow], &g_pLanguageTexts.Table(ScreenTextKind::MainWindow, 2));
    QCOMPARE(m_applied, 1);
    QCOMPARE(m_saveResults, std::vector<bool>{true});
    QCOMPARE(Q(SaveSignResultText(true)),
             Q(g_pLanguageTexts.Table(ScreenTextKind::PropageConfTSA, 2)[11].text));
    QVERIFY(!SaveSignResultText(false).empty());
    QVERIFY(ConfXml(m_folders->settings()).find("<LANGUAGE>2</LANGUAGE>") != std::string::npos);
    const std::string log = kz4test::FrameLogText(*m_folders);
    const size_t ok = log.find("start CDialogLanguage::OnBnClickedOk 1.44 \r\n");
    const size_t okEnd = log.find("end CDialogLanguage::OnBnClickedOk 1.47 \r\n");
    const size_t change = log.find("start changelanguage\r\n");
    const size_t select = log.find("start select language 2\r\n");
    const size_t changeEnd = log.find("end changelanguage\r\n");
    QVERIFY2(ok < okEnd && okEnd < change && change < select && select < changeEnd &&
                 changeEnd != std::string::npos,
             log.c_str());
  }

  // Choosing the language that is current: no selection takes place (and none is logged), but
  // the window still re-applies its texts and conf.xml is still saved with its message.
  void chooserWithTheCurrentLanguage() {
    MakeCurrent(4);
    const std::string before = kz4test::FrameLogText(*m_folders);
    const bool changed = RunChooser([](CDialogLanguage& dialog) {
      dialog.OnInitDialog();
      dialog.OnBnClickedOk();
      return dialog.result();
    });
    QVERIFY(changed);
    QCOMPARE(g_nLanguage, 4);
    QCOMPARE(m_applied, 1);
    QCOMPARE(m_saveResults, std::vector<bool>{true});
    const std::string after = kz4test::FrameLogText(*m_folders).substr(before.size());
    QVERIFY2(after.find("select language") == std::string::npos, after.c_str());
    QVERIFY(after.find("start changelanguage") != std::string::npos);
    QVERIFY(ConfXml(m_folders->settings()).find("<LANGUAGE>4</LANGUAGE>") != std::string::npos);
  }

  // OK while no row is selected gives position -1, which becomes Polish.
  void okWithoutSelectionGivesPolish() {
    MakeCurrent(6);
    bool drove = false;
    const bool changed = RunChooser(
        DriveModal(
            [](CDialogLanguage& dialog) {
              Child<QComboBox>(&dialog, kLanguageCombo)->setCurrentIndex(-1);
              QTest::mouseClick(Child<QPushButton>(&dialog, kLanguageOkButton), Qt::LeftButton);
            },
            &drove));
    QVERIFY(drove);
    QVERIFY(changed);
    QCOMPARE(g_nLanguage, 0);
    QCOMPARE(&g_pScreenTexts[ScreenTextKind::CommonMessages],
             &g_pLanguageTexts.Table(ScreenTextKind::CommonMessages, 0));
    QVERIFY(ConfXml(m_folders->settings()).find("<LANGUAGE>0</LANGUAGE>") != std::string::npos);
  }

  // F5 and the flags: the same switch, with conf.xml saved silently.
  void silentSwitchSavesWithoutMessage() {
    MakeCurrent(0);
    g_nLanguage = 7;
    RunLanguageSwitch(*m_app, [this] { ++m_applied; }, false);
    QCOMPARE(g_nLanguage, 7);
    QCOMPARE(&g_pScreenTexts[ScreenTextKind::PropertyAbout], &g_pLanguageTexts.Table(ScreenTextKind::PropertyAbout, 7));
    QCOMPARE(m_applied, 1);
    QVERIFY(m_saveResults.empty());
    QVERIFY(ConfXml(m_folders->settings()).find("<LANGUAGE>7</LANGUAGE>") != std::string::npos);
  }

  void cancelChangesNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Esc") << true;
  }

  void cancelChangesNothing() {
    QFETCH(bool, escape);
    MakeCurrent(3);
    bool drove = false;
    const bool changed = RunChooser(
        DriveModal(
            [escape](CDialogLanguage& dialog) {
              Child<QComboBox>(&dialog, kLanguageCombo)->setCurrentIndex(5);
              if (escape) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
              } else {
                QTest::mouseClick(Child<QPushButton>(&dialog, kLanguageCancelButton), Qt::LeftButton);
              }
            },
            &drove));
    QVERIFY(drove);
    QVERIFY(!changed);
    QCOMPARE(g_nLanguage, 3);
    QCOMPARE(&g_pScreenTexts[ScreenTextKind::MainWindow], &g_pLanguageTexts.Table(ScreenTextKind::MainWindow, 3));
    QCOMPARE(m_applied, 0);
    QVERIFY(m_saveResults.empty());
    QVERIFY(ConfXml(m_folders->settings()).empty());
    const std::string log = kz4test::FrameLogText(*m_folders);
    QVERIFY(log.find("start CDialogLanguage::OnBnClickedCancel 1.52 \r\n") <
            log.find("end CDialogLanguage::OnBnClickedCancel 1.54 \r\n"));
    QVERIFY(log.find("end CDialogLanguage::OnBnClickedCancel 1.54 \r\n") != std::string::npos);
    QVERIFY(log.find("changelanguage") == std::string::npos);
  }

  // Pictures of the dialog as it opens in Polish and in English; the title, list and buttons
  // must show whole.
  void screenshot() {
    const QByteArray folder = qgetenv("KZ4_LANGUAGE_SCREENSHOTS");
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_LANGUAGE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
    const struct {
      int position;
      const char* file;
    } shots[] = {{0, "language-dialog-pl.png"}, {1, "language-dialog-en.png"}};
    for (const auto& shot : shots) {
      CDialogLanguage dialog;
      dialog.m_nLanguage = shot.position;
      dialog.OnInitDialog();
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      auto* label = Child<QLabel>(&dialog, kLanguageTitleLabel);
      auto* combo = Child<QComboBox>(&dialog, kLanguageCombo);
      QVERIFY(label->width() >= label->sizeHint().width());
      QVERIFY(combo->width() >= combo->sizeHint().width());
      for (const char* name : {kLanguageOkButton, kLanguageCancelButton}) {
        auto* button = Child<QPushButton>(&dialog, name);
        QVERIFY(button->width() >= button->sizeHint().width());
      }
      QVERIFY(dialog.grab().save(PicturePath(folder, shot.file)));
      if (shot.position == 0) {
        // The open list: all eight names, Cyrillic ones included.
        combo->showPopup();
        QWidget* list = combo->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(list, kz4test::kWaitDeadlineMs));
        QCOMPARE(combo->view()->model()->rowCount(), 8);
        QVERIFY(list->grab().save(PicturePath(folder, "language-dialog-list.png")));
        combo->hidePopup();
      }
      dialog.close();
    }
  }

 private:
  // The first selection of a language, as start-up makes it.
  static void MakeCurrent(int language) {
    g_nLanguage = language;
    g_nLastLanguage = -1;
    SelectLanguage();
  }

  // The language command with the window's re-applying counted.
  bool RunChooser(const LanguageDialogRunner& runDialog) {
    return ChangeLanguageWithChooser(nullptr, *m_app, [this] { ++m_applied; }, runDialog);
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
  std::vector<bool> m_saveResults;
  int m_applied = 0;
};

QTEST_MAIN(LanguageDialogTest)
#include "LanguageDialogTest.moc"
