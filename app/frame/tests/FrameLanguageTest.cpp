// The frame in one language: Qt's own buttons and choosers follow every way of switching the
// language (F5, a flag, the chooser) and go back with it; a missing or unreadable Qt translation
// leaves Qt's English without a message; the window menu speaks the language; a file given on
// the command line opens the verification page through the program's start.
// Run with the argument "screenshot" under xvfb-run, it writes pictures of a message box, the
// language chooser, the window menu and the file chooser in Polish, English and Russian into the
// folder KZ4_LANGUAGE_SCREENSHOTS names.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "CDialogLanguage.h"
#include "CKorvandelDlg.h"
#include "CommandLine.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FlagStrip.h"
#include "FrameFolders.h"
#include "FrameTextEntries.h"
#include "KorvandelApp.h"
#include "KorvandelMessageHook.h"
#include "KorvandelStartup.h"
#include "LanguageList.h"
#include "LoadLanguageTexts.h"
#include "LocaleLanguage.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "QtTranslations.h"
#include "SelectLanguage.h"
#include "WaitDeadline.h"

namespace {

// Qt's standard buttons as its translations word them (the access key marked by "&").
struct StandardButtonTexts {
  QString yes;
  QString no;
  QString cancel;
};

StandardButtonTexts ExpectedButtons(int language) {
  switch (language) {
    case 0:
      return {QStringLiteral("&Tak"), QStringLiteral("&Nie"), QStringLiteral("Anuluj")};
    case 1:
      return {QStringLiteral("&Да"), QStringLiteral("&Нет"), QStringLiteral("Отмена")};
    case 3:
      return {QStringLiteral("&Oui"), QStringLiteral("&Non"), QStringLiteral("Annuler")};
    case 7:
      return {QStringLiteral("&Sí"), QStringLiteral("&No"), QStringLiteral("Cancelar")};
    default:
      return {QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("Cancel")};
  }
}

// The three buttons' texts, joined, as QTRY_COMPARE can wait for them.
QString ButtonsOf(const QMessageBox& box) {
  return box.button(QMessageBox::Yes)->text() + QLatin1Char('|') +
         box.button(QMessageBox::No)->text() + QLatin1Char('|') +
         box.button(QMessageBox::Cancel)->text();
}

QString Joined(const StandardButtonTexts& texts) {
  return texts.yes + QLatin1Char('|') + texts.no + QLatin1Char('|') + texts.cancel;
}

// The first selection of a language, as start-up makes it.
void MakeCurrent(int language) {
  g_nLanguage = language;
  g_nLastLanguage = -1;
  SelectLanguage();
}

QString MainText(int entry) {
  return ToQString(g_pScreenTexts[ScreenTextKind::MainWindow][entry].text);
}
QString CommonText(int entry) {
  return ToQString(g_pScreenTexts[ScreenTextKind::CommonMessages][entry].text);
}

std::u16string BuildProgramFolder() {
  return ToU16(QString::fromStdString(std::filesystem::path(KZ4_TEXT_DAT).parent_path().string()));
}

// The flag of a language on the banner's strip.
QPoint FlagOf(int language) {
  static const QPoint flags[] = {{560, 45}, {615, 45}, {590, 45}, {640, 45},
                                 {668, 45}, {694, 45}, {720, 45}, {746, 45}};
  return flags[language];
}

enum class Way { F5, Flag, Chooser };

}  // namespace

class FrameLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    g_szProgramDir = BuildProgramFolder();
    LoadLanguageTexts();
    QCOMPARE(g_pLanguageTexts.LanguageCount(), 8);
    for (int language = 0; language < 8; ++language) {
      QCOMPARE(LanguageAtPoint(FlagOf(language)), language);
    }
  }

  void init() {
    SetQtTranslationsFolder(QString());
    m_folders = std::make_unique<frametest::FrameFolders>();
    m_app = std::make_unique<CKorvandelApp>();
    m_app->m_showSaveResult = [](bool) {};
    RegisterProgramPages(m_registry);
  }

  void cleanup() {
    m_window.reset();
    m_app.reset();
    m_folders.reset();
    SetQtTranslationsFolder(QString());
    m_registry = PageRegistry();
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    }
  }

  void standardButtonsFollowTheLanguage_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("F5, Polski to Русский") << int(Way::F5) << 0 << 1;
    QTest::newRow("F5, Español to Polski") << int(Way::F5) << 7 << 0;
    QTest::newRow("flag, Polski to English") << int(Way::Flag) << 0 << 2;
    QTest::newRow("flag, English to Français") << int(Way::Flag) << 2 << 3;
    QTest::newRow("chooser, Русский to Polski") << int(Way::Chooser) << 1 << 0;
    QTest::newRow("chooser, Polski to English") << int(Way::Chooser) << 0 << 2;
  }

  // A message box made before the switch shows Qt's buttons in the new language after it, and
  // in the first language again after switching back; a box made afterwards speaks the new one.
  void standardButtonsFollowTheLanguage() {
    QFETCH(int, way);
    QFETCH(int, from);
    QFETCH(int, to);
    MakeCurrent(from);
    OpenWindow();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Korvandel"), CommonText(0),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    WaitForButtons(box, ExpectedButtons(from));
    Switch(static_cast<Way>(way), to);
    QCOMPARE(g_nLanguage, to);
    WaitForButtons(box, ExpectedButtons(to));
    QMessageBox later(QMessageBox::Question, QStringLiteral("Korvandel"), CommonText(0),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(ButtonsOf(later), Joined(ExpectedButtons(to)));  // made afterwards: at once
    // The window menu speaks the new language as well.
    QCOMPARE(m_window->WindowMenu()->actions()[0]->text(), CommonText(frame_texts::kMenuMove));
    QCOMPARE(m_window->LanguageItemText(), CommonText(frame_texts::kChooserTitle));
    Switch(Way::Flag, from);
    WaitForButtons(box, ExpectedButtons(from));
  }

  void missingTranslationFallsBackToEnglish_data() {
    QTest::addColumn<QByteArray>("fileBytes");  // empty: no file at all
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("unreadable file") << QByteArray("not a Qt translation");
  }

  // Without a usable translation of the language Qt's buttons stay English (the earlier
  // language's translation is dropped), the program's own texts still switch, and no message
  // appears.
  void missingTranslationFallsBackToEnglish() {
    QFETCH(QByteArray, fileBytes);
    MakeCurrent(1);  // Russian, from the system's translations
    OpenWindow();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Korvandel"), CommonText(0),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    WaitForButtons(box, ExpectedButtons(1));
    const QString folder = QString::fromStdString((m_folders->root() / "translations").string());
    QVERIFY(QDir().mkpath(folder));
    if (!fileBytes.isEmpty()) {
      frametest::WriteBytes(m_folders->root() / "translations" / "qtbase_pl.qm",
                            fileBytes.toStdString());
    }
    SetQtTranslationsFolder(folder);
    Switch(Way::Flag, 0);
    QCOMPARE(g_nLanguage, 0);
    QCOMPARE(m_window->HeaderCaption(), QStringLiteral("Podpisywanie"));
    WaitForButtons(box, ExpectedButtons(2));
    QVERIFY(!LoadQtTranslations(0));
    QCOMPARE(VisibleWindows(), 1);  // the main window alone: nothing was said
    // With the system's folder again, Polish is there.
    SetQtTranslationsFolder(QString());
    QVERIFY(LoadQtTranslations(0));
    WaitForButtons(box, ExpectedButtons(0));
  }

  // English has no translation file: Qt's own texts are English, and an earlier translation
  // goes away.
  void englishDropsTheEarlierTranslation() {
    MakeCurrent(0);
    QVERIFY(LoadQtTranslations(0));
    QVERIFY(!LoadQtTranslations(2));
    QMessageBox box(QMessageBox::Question, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    WaitForButtons(box, ExpectedButtons(2));
    QVERIFY(!LoadQtTranslations(-1));
    QVERIFY(!LoadQtTranslations(8));
    QCOMPARE(LanguageCode(5), std::string_view("bg"));
    QVERIFY(LanguageCode(8).empty());
  }

  // The program's file chooser (a Qt dialog) shows its buttons in the interface language.
  void fileChooserFollowsTheLanguage() {
    MakeCurrent(1);
    QStringList buttons;
    QTimer::singleShot(0, this, [&buttons] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        return;
      }
      for (const QPushButton* button :
           dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
        buttons << button->text();
      }
      dialog->reject();
    });
    FileChoice choice;
    choice.caption = u"Korvandel";
    QVERIFY(!CurrentDialogServices().ChooseOpenFile(choice).has_value());
    QVERIFY2(buttons.contains(QStringLiteral("Отмена")),
             qPrintable(buttons.join(QLatin1Char('|'))));
    QVERIFY2(buttons.contains(QStringLiteral("&Открыть")),
             qPrintable(buttons.join(QLatin1Char('|'))));
  }

  void fileArgumentOpensTheVerificationPage_data() {
    QTest::addColumn<QString>("argument");
    QTest::newRow("a file with blanks")
        << QStringLiteral("/home/user/Dokumenty/umowa z podpisem.xades");
    QTest::newRow("a .sig file") << QStringLiteral("/tmp/faktura.sig");
    // One argument is one file: a name ending in a blank and a digit is not split into a
    // shorter name and a start mode.
    QTest::newRow("a name ending in a blank and a digit") << QStringLiteral("/home/user/umowa.xml 1");
    QTest::newRow("a name ending in a blank and 6") << QStringLiteral("/tmp/umowa.xml 6");
  }

  // As the desktop starts it ("korvandel %f"): the start, with its one argument, opens the
  // verification page with the file handed to it and the verification header shown.
  void fileArgumentOpensTheVerificationPage() {
    QFETCH(QString, argument);
    const QByteArray file = argument.toUtf8();
    const char* argv[] = {"korvandel", file.constData()};
    int page = -1;
    QString header;
    QString handed;
    int mode = 0;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<CKorvandelDlg*>(top);
        if (window == nullptr || !window->isVisible() || window->CurrentPageId() == -1) {
          continue;
        }
        page = window->CurrentPageId();
        header = window->HeaderCaption();
        if (const auto* placeholder =
                dynamic_cast<const PlaceholderPage*>(window->PageById(page))) {
          handed = placeholder->HandedPath();
          mode = placeholder->HandedMode();
        }
        poll.stop();
        window->close();
      }
    });
    poll.start();
    QCOMPARE(RunKorvandel(*m_app, ParseArguments(2, argv), m_registry), 0);
    QCOMPARE(page, kPageEasyVerify);
    QCOMPARE(header, MainText(3));
    QCOMPARE(handed, argument);
    QCOMPARE(mode, 6);
  }

  // Printing hides the program's window while the print runs, with a progress window shown and
  // closed meanwhile, and shows the window again: the program goes on until the window itself is
  // closed.
  void hidingTheWindowDoesNotEndTheProgram() {
    const char* argv[] = {"korvandel"};
    enum class Step { Started, HiddenAndShownAgain, ClosedByUser };
    Step step = Step::Started;
    QTimer::singleShot(0, this, [&step] {
      CKorvandelDlg* window = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = dynamic_cast<CKorvandelDlg*>(top); found != nullptr && found->isVisible()) {
          window = found;
        }
      }
      QVERIFY(window != nullptr);
      window->hide();
      QDialog progress;
      QTimer::singleShot(0, &progress, &QDialog::accept);
      progress.exec();
      window->show();
      step = Step::HiddenAndShownAgain;
      // The window's own timer: gone with the window when the program has already ended.
      QTimer::singleShot(0, window, [window, &step] {
        step = Step::ClosedByUser;
        window->close();
      });
    });
    QCOMPARE(RunKorvandel(*m_app, ParseArguments(1, argv), m_registry), 0);
    QCOMPARE(step, Step::ClosedByUser);
  }

  void screenshot() {
    const QByteArray folder = qgetenv("KZ4_LANGUAGE_SCREENSHOTS");
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_LANGUAGE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
    const struct {
      int language;
      const char* suffix;
    } languages[] = {{0, "pl"}, {2, "en"}, {1, "ru"}};
    for (const auto& shot : languages) {
      MakeCurrent(shot.language);
      QMessageBox box(QMessageBox::Question, QStringLiteral("Korvandel"),
                      ToQString(g_pScreenTexts[ScreenTextKind::PropageConfSign][14].text),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
      WaitForButtons(box, ExpectedButtons(shot.language));
      Save(box.grab(), folder, "message-box", shot.suffix);
      box.close();

      CDialogLanguage chooser;
      chooser.m_nLanguage = LanguageListPosition(shot.language);
      chooser.OnInitDialog();
      chooser.show();
      QVERIFY(QTest::qWaitForWindowExposed(&chooser, kz4test::kWaitDeadlineMs));
      Save(chooser.grab(), folder, "language-dialog", shot.suffix);
      chooser.close();

      OpenWindow();
      QMenu* menu = m_window->WindowMenu();
      menu->popup(m_window->mapToGlobal(QPoint(10, 30)));
      QVERIFY(QTest::qWaitForWindowExposed(menu, kz4test::kWaitDeadlineMs));
      for (QAction* action : menu->actions()) {
        QVERIFY(action->isSeparator() || menu->actionGeometry(action).width() >=
                                             menu->fontMetrics().horizontalAdvance(action->text()));
      }
      Save(menu->grab(), folder, "window-menu", shot.suffix);
      menu->close();
      m_window.reset();

      const std::filesystem::path documents = m_folders->root() / "Dokumenty";
      for (const char* name : {"umowa.pdf", "umowa.pdf.xades", "faktura.sig", "Archiwum/.keep"}) {
        frametest::WriteBytes(documents / name, "<x/>");
      }
      QFileDialog chooserOfFiles(nullptr, QStringLiteral("Korvandel"),
                                 QString::fromStdString(documents.string()));
      chooserOfFiles.setOption(QFileDialog::DontUseNativeDialog);
      chooserOfFiles.show();
      QVERIFY(QTest::qWaitForWindowExposed(&chooserOfFiles, kz4test::kWaitDeadlineMs));
      Save(chooserOfFiles.grab(), folder, "file-chooser", shot.suffix);
      chooserOfFiles.close();
    }
  }

 private:
  void OpenWindow() {
    m_window = std::make_unique<CKorvandelDlg>(*m_app, m_registry, std::u16string(), 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kz4test::kWaitDeadlineMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->CurrentPageId() != -1, kz4test::kWaitDeadlineMs);
  }

  // Switches to `language` the given way; F5 goes to the next language, so `language` must be
  // that one.
  void Switch(Way way, int language) {
    switch (way) {
      case Way::F5: {
        QCOMPARE((g_nLanguage + 1) % 8, language);
        KorvandelMessageHook hook(*m_app, [this] { m_window->SetLanguageTexts(); });
        qApp->installEventFilter(&hook);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_F5);
        qApp->removeEventFilter(&hook);
        break;
      }
      case Way::Flag:
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, FlagOf(language));
        break;
      case Way::Chooser: {
        bool drove = false;
        QTimer::singleShot(0, this, [&drove, language] {
          auto* dialog = dynamic_cast<CDialogLanguage*>(QApplication::activeModalWidget());
          drove = dialog != nullptr;
          if (dialog != nullptr) {
            dialog->findChild<QComboBox*>(QString::fromLatin1(kLanguageCombo))
                ->setCurrentIndex(LanguageListPosition(language));
            QTest::mouseClick(
                dialog->findChild<QPushButton*>(QString::fromLatin1(kLanguageOkButton)),
                Qt::LeftButton);
          }
        });
        m_window->OnSelectLanguage();
        QVERIFY(drove);
        break;
      }
    }
  }

  // Qt tells the widgets of a new translation through posted events: a box already made
  // changes its buttons once they are delivered.
  static void WaitForButtons(const QMessageBox& box, const StandardButtonTexts& expected) {
    QTRY_COMPARE_WITH_TIMEOUT(ButtonsOf(box), Joined(expected), kz4test::kWaitDeadlineMs);
  }

  static int VisibleWindows() {
    int visible = 0;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      visible += window->isVisible() ? 1 : 0;
    }
    return visible;
  }

  static void Save(const QPixmap& picture, const QByteArray& folder, const char* name,
                   const char* suffix) {
    const QString file =
        QString::fromLocal8Bit(folder) +
        QStringLiteral("/%1-%2.png").arg(QLatin1String(name), QLatin1String(suffix));
    QVERIFY(picture.save(file));
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
  PageRegistry m_registry;
  std::unique_ptr<CKorvandelDlg> m_window;
};

QTEST_MAIN(FrameLanguageTest)
#include "FrameLanguageTest.moc"
