// The installation checker's window under the offscreen platform: the start-up checks with their
// boxes, the three actions run by the worker with their questions, log and boxes, and closing
// during a run; the window and its boxes in the language they are given, and the errors told in
// terms of this installation. Run with the argument "screenshot" under xvfb-run, it writes
// pictures of the window after an install, in Polish, English and Russian, into
// KZ4_INSTALL_SCREENSHOTS.
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "CPropertyAbout.h"
#include "CTestDlg.h"
#include "InstallEnvironment.h"
#include "InstallErrorTexts.h"
#include "InstallTexts.h"
#include "QtDialogServices.h"
#include "ScriptedDialogServices.h"
#include "TestWorkstation.h"
#include "WaitDeadline.h"

using namespace kz4::installtest;
using kz4::installtest::testing::TestWorkstation;

namespace {

// Finds a widget at any depth below the parent by its object name and type. A wrong name or a
// wrong type both give null, and qFatal then ends the whole run, so callers use the result without
// checking it.
template <class T>
T* Child(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) {
    qFatal("no child %s", name);
  }
  return child;
}

QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

// Qt Test calls init() and cleanup() around each test and around each row of a data-driven test,
// so every row starts with a new station, a new dialog script and no window. A Q_OBJECT class in a
// .cpp file also needs the moc include after main.
class InstallWindowTest : public QObject {
  Q_OBJECT

 private:
  // The order matters: members are destroyed from last to first, so the scope that installs the
  // dialogs goes before the dialogs it refers to. cleanup() keeps the same order by hand.
  std::unique_ptr<TestWorkstation> m_station;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;

  // The digest function keeps a plain pointer to the station, so a window must not outlive
  // m_station. The tests hold their windows in local variables, which are gone before cleanup()
  // runs.
  std::unique_ptr<CTestDlg> MakeWindow(std::string shippedFolder) {
    TestWorkstation* station = m_station.get();
    return std::make_unique<CTestDlg>(std::move(shippedFolder),
                                      [station](std::string_view name) { return station->ShippedDigest(name); });
  }
  std::unique_ptr<CTestDlg> MakeWindow() { return MakeWindow(m_station->ShippedFolder()); }

  // Gives an empty record when nothing was asked, so a comparison fails with a readable message;
  // calling back() on an empty list would be undefined.
  ScriptedDialogServices::Asked LastAsked() const {
    const auto asked = m_dialogs->AskedSoFar();
    return asked.empty() ? ScriptedDialogServices::Asked{} : asked.back();
  }

  // Answers the action's question with Yes and waits for its completion box.
  void RunAction(CTestDlg& window, const char* button) {
    // Both answers are queued before the click: the question is answered inside click(), and the
    // completion box comes up while the wait below handles events. They are used in the order
    // added, Yes for the question and Ok for the box.
    m_dialogs->AddMessageAnswer(MessageAnswer::Yes);
    m_dialogs->AddMessageAnswer(MessageAnswer::Ok);
    Child<QPushButton>(&window, button)->click();
    // The worker must be running as soon as click() returns, with the buttons locked, here seen on
    // the test button.
    QVERIFY(window.WorkerRunning());
    QVERIFY(!Child<QPushButton>(&window, kTestButtonName)->isEnabled());
    // The wait handles events between its checks, which lets the window learn that its worker has
    // ended. A plain sleep would block the window's own thread.
    QTRY_VERIFY_WITH_TIMEOUT(!window.WorkerRunning(), kz4test::kWaitDeadlineMs);
    QVERIFY(Child<QPushButton>(&window, kTestButtonName)->isEnabled());
  }

 private slots:
  // The station comes first and the dialogs are made before the scope that installs them, since
  // the scope takes a reference to them.
  void init() {
    m_station = std::make_unique<TestWorkstation>();
    m_dialogs = std::make_unique<ScriptedDialogServices>();
    m_installed = std::make_unique<ScopedDialogServices>(*m_dialogs);
  }
  void cleanup() {
    m_installed.reset();
    m_dialogs.reset();
    m_station.reset();
    // The test's locale names no language: the checker's own Polish.
    QVERIFY(LoadInstallTexts());
    // A language loaded by one row, such as 2 for English, must not carry over: most tests here
    // load none and compare with the Polish texts.
    QCOMPARE(InstallTextsLanguage(), 0);
  }

  // Every text of the window, its log and its boxes is in the language given.
  void speaksTheLanguageItIsGiven_data() {
    // The rows must give their values in the order and with the types of these columns. logStart
    // and failure are compared as beginnings and questionEnd as an ending, so these three hold
    // only part of the text; the others must match whole.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("exit");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("logTab");
    QTest::addColumn<QString>("logStart");
    QTest::addColumn<QString>("questionEnd");
    QTest::addColumn<QString>("failure");
    // The language numbers are those LoadInstallTexts takes: 0 is Polish, 1 Russian and 2 English.
    QTest::newRow("Polish") << 0 << QString::fromUtf8("Wyjście") << "negatywny" << "Dane" << "System operacyjny:"
                            << QString::fromUtf8("Czy uruchomić instalację ?")
                            << QString::fromUtf8("Użytkownik nie jest administratorem.\r\n\r\nUruchom program");
    QTest::newRow("English") << 2 << "Exit" << "failed" << "Log" << "Operating system:" << "Start the installation?"
                             << "The user is not an administrator (root).\r\n\r\nRun the program as root";
    QTest::newRow("Russian") << 1 << QString::fromUtf8("Выход") << QString::fromUtf8("не пройдена")
                             << QString::fromUtf8("Журнал") << QString::fromUtf8("Операционная система:")
                             << QString::fromUtf8("Запустить установку?")
                             << QString::fromUtf8("Пользователь не является администратором (root).\r\n\r\nЗапустите");
  }
  // Goes from the fixed texts of the window to the log, then to the question and last to the box
  // of a failed run, so that each place that shows text is met once per language.
  void speaksTheLanguageItIsGiven() {
    QFETCH(int, language);
    QFETCH(QString, exit);
    QFETCH(QString, verdict);
    QFETCH(QString, logTab);
    QFETCH(QString, logStart);
    QFETCH(QString, questionEnd);
    QFETCH(QString, failure);
    // The texts are loaded before the window is made, so that the window is built in the row's
    // language.
    QVERIFY(LoadInstallTexts(language));
    auto window = MakeWindow();
    QVERIFY(window->OnInitDialog());
    QCOMPARE(Child<QPushButton>(window.get(), kExitButtonName)->text(), exit);
    QCOMPARE(Child<QLineEdit>(window.get(), kVerdictEditName)->text(), verdict);
    // Page 1 is the log; page 0 is the about page.
    QCOMPARE(Child<QTabWidget>(window.get(), kPagesName)->tabText(1), logTab);
    QVERIFY(QString::fromStdString(window->LogText()).startsWith(logStart));

    // With No as the answer no worker starts and no further box follows, so the last box asked is
    // still the question.
    m_dialogs->AddMessageAnswer(MessageAnswer::No);
    Child<QPushButton>(window.get(), kInstallButtonName)->click();
    QVERIFY(Text(LastAsked().message.text).endsWith(questionEnd));

    // With this setting at 0 the run takes the user for one without administrator rights. It then
    // ends in the failure box, which is the last one asked once RunAction returns.
    m_station->SetSetting("KZ4_INSTALL_ADMINISTRATOR", "0");
    RunAction(*window, kInstallButtonName);
    QVERIFY2(Text(LastAsked().message.text).startsWith(failure), qPrintable(Text(LastAsked().message.text)));
  }

  // An error is told by its code in terms of this installation: the library files the checker
  // looks for, the folder it looks in and the package that installs them; a code the window does
  // not know keeps the checker's own text.
  void errorsSayWhatIsWrongHere_data() {
    // The subject is the file or path the error is about, and is empty where the text needs none.
    QTest::addColumn<int>("language");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");  // %F: the library folder
    // This ending belongs to the rows where a library is missing, does not load, is registered
    // wrongly or could not be removed. The rows about rights, single files or the folder end
    // without it.
    const QString package =
        QStringLiteral(" The korvandel package installs these libraries: reinstall it (sudo apt install --reinstall korvandel).");
    QTest::newRow("both not installed") << 2 << 0x40005u << ""
                                        << "The libraries libKZ4CertObjects.so and libKZ4ActiveX.so are not installed and "
                                           "registered correctly in the folder %F." + package;
    QTest::newRow("certificate objects not installed")
        << 2 << 0x40001u << "" << "The library libKZ4CertObjects.so is not installed and registered correctly in the folder %F." + package;
    QTest::newRow("control not installed")
        << 2 << 0x40008u << "" << "The library libKZ4ActiveX.so is not installed and registered correctly in the folder %F." + package;
    QTest::newRow("control does not load")
        << 2 << 0xFFFFFu << "" << "The library libKZ4ActiveX.so cannot be loaded from the folder %F." + package;
    QTest::newRow("certificate objects registered wrongly")
        << 2 << 0x100400u << "" << "The registration of the library libKZ4CertObjects.so is incomplete or wrong." + package;
    QTest::newRow("uninstall left both")
        << 2 << 0x3000Cu << "" << "These libraries could not be uninstalled: libKZ4CertObjects.so, libKZ4ActiveX.so." + package;
    QTest::newRow("not root at the check") << 2 << 0x4FFFCu << "" << "The user is not an administrator (root).";
    // This row and the next two pass a subject and expect it at the end of the text. The second
    // puts it on a line of its own: the message, a line break, then /s/a.so.
    QTest::newRow("file not deleted") << 2 << 0x140001u << "/s/libKZ4ActiveX.so" << "The file was not deleted: /s/libKZ4ActiveX.so";
    QTest::newRow("copy does not open") << 2 << 0x1B0004u << "/s/a.so" << "Error opening the file:\r\n/s/a.so";
    QTest::newRow("listed file missing") << 2 << 0xA0007u << "libKZ4ActiveX.so" << "File missing: libKZ4ActiveX.so";
    QTest::newRow("library folder unreadable") << 2 << 0x90003u << "" << "The library folder %F cannot be read.";
    // No text belongs to this code, so the third argument of InstallErrorMessage must come back
    // unchanged.
    QTest::newRow("unknown code") << 2 << 0x7A0001u << "" << "checker's own text";
    QTest::newRow("Polish, both not installed")
        << 0 << 0x40005u << ""
        << QString::fromUtf8("Biblioteki libKZ4CertObjects.so i libKZ4ActiveX.so nie są poprawnie zainstalowane i "
                             "zarejestrowane w folderze %F. Biblioteki instaluje pakiet korvandel: zainstaluj go "
                             "ponownie (sudo apt install --reinstall korvandel).");
    QTest::newRow("Russian, control does not load")
        << 1 << 0xFFFFFu << ""
        << QString::fromUtf8("Не удаётся загрузить библиотеку libKZ4ActiveX.so из папки %F. Эти библиотеки "
                             "устанавливает пакет korvandel: переустановите его (sudo apt install --reinstall korvandel).");
  }
  void errorsSayWhatIsWrongHere() {
    QFETCH(int, language);
    QFETCH(uint, code);
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    QVERIFY(LoadInstallTexts(language));
    // Qt Test calls the data slot before init() has made the station, so the rows hold only the
    // mark %F and the folder is asked for here.
    expected.replace(QStringLiteral("%F"), QString::fromStdString(SystemDirectory()));
    QCOMPARE(QString::fromStdString(InstallErrorMessage(code, subject.toStdString(), "checker's own text")), expected);
  }

  void startupFailuresEndWithTheirBox_data() {
    // The failure column is a key for the chain of conditions in the test below. A key the chain
    // does not name falls into its last branch, which replaces the library, so a new row needs a
    // branch of its own.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("no program folder") << "folder" << QString::fromUtf8("Błąd odczytu katalogu z plikami DLL.") << "Katalog";
    QTest::newRow("unknown system") << "system" << "Nierozpoznana wersja systemu operacyjnego." << "System operacyjny";
    QTest::newRow("no ini") << "ini" << QString::fromUtf8("Błąd odczytu z pliku \"KZ4Test.ini\".") << "Plik ini";
    QTest::newRow("no date") << "date" << QString::fromUtf8("Błąd odczytu z pliku \"KZ4Test.ini\".") << "Plik ini";
    QTest::newRow("one library") << "one" << QString::fromUtf8("W katalogu KZ4DLL znajdują się nieprawidłowe pliki DLL.")
                                 << "Pliki DLL";
    // The ini's digest matches the replaced file, but the program's own digest does not.
    QTest::newRow("replaced library") << "replaced"
                                      << QString::fromUtf8("W katalogu KZ4DLL znajdują się nieprawidłowe pliki DLL.")
                                      << "Pliki DLL";
  }
  // Each row spoils one thing in an otherwise complete station. The start-up must then return
  // false after a single error box with the row's text and caption.
  void startupFailuresEndWithTheirBox() {
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    std::string folder = m_station->ShippedFolder();
    std::string builtInCapicom;
    const std::string capicom = m_station->ShippedFolder() + std::string(kCapicomFile);
    if (failure == "folder") {
      // An empty folder name stands for a program folder that could not be found.
      folder.clear();
    } else if (failure == "system") {
      m_station->SetSetting("KZ4_WINDOWS_VERSION", "nt:6.1");
    } else if (failure == "ini") {
      std::filesystem::remove(m_station->Root() + "KZ4Test.ini");
    } else if (failure == "date") {
      std::string ini = m_station->StandardIni();
      // The 15 characters are "date=" (5) and "2026-12-01" (10), so the key stays in the file with
      // an empty value. The text must be in the standard ini: if find() missed it, replace() would
      // throw.
      ini.replace(ini.find("date=2026-12-01"), 15, "date=");
      m_station->WriteIni(ini);
    } else if (failure == "one") {
      // Keeps everything before [File2] and writes that section again with a version alone, so
      // only the first library is described in full.
      const std::string ini = m_station->StandardIni();
      m_station->WriteIni(ini.substr(0, ini.find("[File2]")) + "[File2]\r\nver=1.0\r\n");
    } else {
      // The program's digest is the one the library had when it was built.
      builtInCapicom = kz4::installtest::testing::Sha1sumText(capicom);
      // The digest above has to be taken before this line changes the file. The temporary stream
      // is closed at the end of the statement, so the added text is on disk before the ini is
      // written.
      std::ofstream(capicom, std::ios::app) << "tampered";
      // The ini is built again after the change, so that it describes the changed library. Written
      // earlier, it would fail on its own digest and the program's digest would not be what is
      // tested.
      m_station->WriteIni(m_station->StandardIni());
    }
    TestWorkstation* station = m_station.get();
    // The saved digest is copied into the function and is empty in all rows but the replaced
    // library. Those rows get the station's digests for every file.
    CTestDlg window(folder, [station, builtInCapicom](std::string_view name) -> std::optional<std::string> {
      if (!builtInCapicom.empty() && name == kCapicomFile) {
        return builtInCapicom;
      }
      return station->ShippedDigest(name);
    });
    QVERIFY(!window.OnInitDialog());
    // Exactly one box: the start-up stops at the first failure and does not go on to report
    // others.
    QCOMPARE(m_dialogs->AskedCount(), size_t{1});
    const auto asked = LastAsked();
    QCOMPARE(Text(asked.message.text), text);
    QCOMPARE(Text(asked.message.caption), caption);
    QCOMPARE(asked.message.icon, MessageIcon::Error);
  }

  void startupShowsSystemVersionsAndLog() {
    auto window = MakeWindow();
    QVERIFY(window->OnInitDialog());
    QCOMPARE(m_dialogs->AskedCount(), size_t{0});
    // The system's name depends on the machine the test runs on, so it is read from the label,
    // checked by its beginning and then used to build the expected log.
    const QString system = Child<QLabel>(window.get(), kSystemNameLabelName)->text();
    QVERIFY(system.startsWith(QStringLiteral("Linux ")));
    QCOMPARE(Child<QLabel>(window.get(), kDateLabelName)->text(), QStringLiteral("2026-12-01"));
    QCOMPARE(Child<QLineEdit>(window.get(), kVerdictEditName)->text(), QStringLiteral("negatywny"));
    // Nothing has been installed on a new station, so both versions read "brak" and the verdict is
    // negative.
    QCOMPARE(Child<QLineEdit>(window.get(), kCapicomEditName)->text(), QStringLiteral("brak"));
    QCOMPARE(Child<QLineEdit>(window.get(), kControlEditName)->text(), QStringLiteral("brak"));
    const std::string expected =
        "System operacyjny:" + system.toStdString() + "\r\nPrawa użytkownika: administrator\r\n" +
        "Data aktualizacji programu: 2026-12-01\r\n" + "Wersja biblioteki capicom dołączonej do programu: 2.1\r\n" +
        "Wersja biblioteki KZ4Activex dołączonej do programu: 1.0\r\n" + LogSeparator() +
        "Odczyt biblioteki capicom.dll: brak.\r\nOdczyt biblioteki KZ4Activex.dll: brak.\r\n";
    // The whole log is compared, so an added line, a changed order or a line end other than \r\n
    // fails here.
    QCOMPARE(QString::fromStdString(window->LogText()), QString::fromStdString(expected));
  }

  // The three actions run in this order on one station because each needs the one before: the test
  // finds the libraries the install has put there, and the uninstall has something to remove.
  void actionsAskThenRunAndReport() {
    auto window = MakeWindow();
    QVERIFY(window->OnInitDialog());

    // "No" starts nothing.
    m_dialogs->AddMessageAnswer(MessageAnswer::No);
    Child<QPushButton>(window.get(), kInstallButtonName)->click();
    QVERIFY(!window->WorkerRunning());
    auto question = LastAsked();
    QVERIFY(Text(question.message.text).endsWith(QString::fromUtf8("Czy uruchomić instalację ?")));
    QCOMPARE(Text(question.message.caption), QStringLiteral("Instaluj"));
    QCOMPARE(question.message.buttons, MessageButtons::YesNo);
    QCOMPARE(question.message.icon, MessageIcon::Question);

    RunAction(*window, kInstallButtonName);
    auto done = LastAsked();
    QCOMPARE(Text(done.message.text), QString::fromUtf8("Instalacja zakończyła się poprawnie.\r\n"));
    QCOMPARE(Text(done.message.caption), QStringLiteral("Instalacja"));
    QCOMPARE(done.message.icon, MessageIcon::Information);
    // The log must show the result line directly followed by the first copied file with its full
    // path in the system folder, then the version read back.
    const std::string afterInstall = window->LogText();
    QVERIFY(afterInstall.find("Instalacja zakończyła się poprawnie.\r\nskopiowany " + m_station->SystemFolder() +
                              std::string(kCapicomFile) + "\r\n") != std::string::npos);
    QVERIFY(afterInstall.find("Odczyt wersji capicom: 2.1\r\n") != std::string::npos);
    QCOMPARE(Child<QLineEdit>(window.get(), kVerdictEditName)->text(), QStringLiteral("pozytywny"));
    QCOMPARE(Child<QLineEdit>(window.get(), kCapicomEditName)->text(), QStringLiteral("2.1"));
    QCOMPARE(Child<QLineEdit>(window.get(), kControlEditName)->text(), QStringLiteral("1.0"));
    // This window is never shown, so isVisible() would be false for any child. isVisibleTo() tells
    // whether the bar itself has been hidden.
    QVERIFY(!Child<QWidget>(window.get(), kProgressBarName)->isVisibleTo(window.get()));
    // The bar reached its end before the box said the work was done.
    auto* bar = Child<QProgressBar>(window.get(), kProgressBarName);
    QCOMPARE(bar->value(), bar->maximum());

    RunAction(*window, kTestButtonName);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(Text(LastAsked().message.text),
             QString::fromUtf8("Biblioteki Capicom i KZ4Activex zainstalowane poprawnie.\r\n"));
    QCOMPARE(Text(LastAsked().message.caption), QStringLiteral("Test"));

    RunAction(*window, kUninstallButtonName);
    QCOMPARE(Text(LastAsked().message.caption), QStringLiteral("Deinstalacja"));
    QCOMPARE(Child<QLineEdit>(window.get(), kVerdictEditName)->text(), QStringLiteral("negatywny"));
    // The verdict alone could change with only the registration gone, so the file is looked for as
    // well.
    QVERIFY(!std::filesystem::exists(m_station->SystemFolder() + std::string(kCapicomFile)));
  }

  void failedActionShowsErrorAndCode() {
    auto window = MakeWindow();
    QVERIFY(window->OnInitDialog());
    // Set after OnInitDialog, so that the start-up passes and only the action meets the missing
    // rights.
    m_station->SetSetting("KZ4_INSTALL_ADMINISTRATOR", "0");
    RunAction(*window, kInstallButtonName);
    const auto box = LastAsked();
    // The box gives advice and sends the reader to the log page; the error number, in hexadecimal,
    // is looked for only in the log.
    QCOMPARE(Text(box.message.text),
             QString::fromUtf8("Użytkownik nie jest administratorem.\r\n\r\nUruchom program z uprawnieniami "
                               "administratora i wybierz „Instaluj”, a potem „Test”. Szczegóły i numer błędu są "
                               "na karcie „Dane”."));
    QCOMPARE(Text(box.message.caption), QStringLiteral("Test"));
    QCOMPARE(box.message.icon, MessageIcon::Error);
    QVERIFY(window->LogText().find("Instalacja nie zakończyła się poprawnie.\r\nUżytkownik nie jest "
                                   "administratorem.\r\nNr błędu 2FFFE\r\n") != std::string::npos);
  }

  void runningActionIgnoresButtonsAndAsksBeforeClosing() {
    // The registration tool waits until the test lets it go, so the install is caught running.
    const std::string fifo = m_station->Root() + "go";
    // Two marker files steer the script: while "hold" exists the script stops, and it creates
    // "waiting" to say that it has got there. Only their existence counts, not what is in them.
    const std::string hold = m_station->Root() + "hold";
    const std::string waiting = m_station->Root() + "waiting";
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(hold).put('1');
    const std::string script = m_station->Root() + "slow-regsvr32";
    // With "hold" present the script creates "waiting" and blocks reading the pipe until a line
    // comes. It then becomes the real tool with the same arguments, so the install itself goes on
    // as usual.
    std::ofstream(script) << "#!/bin/sh\nif [ -e '" << hold << "' ]; then : > '" << waiting << "'; read line < '" << fifo
                          << "'; fi\nexec '" << KZ4_REGSVR32_TOOL << "' \"$@\"\n";
    // A file written through a stream is not executable, so the owner is given the right to run
    // it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    m_station->SetSetting("KZ4_REGSVR32", script);

    auto window = MakeWindow();
    QVERIFY(window->OnInitDialog());
    // Only the Yes is queued for now. The No for the closing question has to be used before the Ok
    // of the completion box, so the Ok is added later.
    m_dialogs->AddMessageAnswer(MessageAnswer::Yes);
    Child<QPushButton>(window.get(), kInstallButtonName)->click();
    // Waiting for this file also makes sure that the script is past its check for "hold" and will
    // read the pipe.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(waiting), kz4test::kWaitDeadlineMs);
    const size_t asked = m_dialogs->AskedCount();
    // Called directly because the button is disabled during a run and click() on it would do
    // nothing.
    window->OnTest();
    QCOMPARE(m_dialogs->AskedCount(), asked);  // ignored: no question

    // Shown first, so that isVisible() after the refused close proves something.
    window->show();
    m_dialogs->AddMessageAnswer(MessageAnswer::No);
    // close() returns false when the window turns the close event down.
    QVERIFY(!window->close());
    QCOMPARE(Text(LastAsked().message.caption), QStringLiteral("Koniec"));
    QCOMPARE(Text(LastAsked().message.text),
             QString::fromUtf8("Trwa sprawdzanie poprawności zainstalowanych bibliotek. Czy przerwać działanie programu?"));
    QVERIFY(window->isVisible());
    QVERIFY(window->WorkerRunning());

    // Removed before the pipe is written: a later call of the script, for another library, would
    // otherwise wait for a second line that nobody sends. Opening the pipe for writing waits for a
    // reader, which the script provides.
    std::filesystem::remove(hold);
    std::ofstream(fifo) << "go\n";
    m_dialogs->AddMessageAnswer(MessageAnswer::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(!window->WorkerRunning(), kz4test::kWaitDeadlineMs);
    QCOMPARE(Text(LastAsked().message.caption), QStringLiteral("Instalacja"));
    // With no worker running the window closes at once, without an answer queued for a question.
    QVERIFY(window->close());
  }

  // The help the about page names is there, beside the checker as the package installs it, and
  // holds the section it points to.
  void aboutNamesHelpThatExists() {
    auto window = MakeWindow();
    QVERIFY(window->OnInitDialog());
    const QString help = CPropertyAbout::HelpPage();
    QVERIFY(Child<QLabel>(window.get(), kAboutContactName)->text().endsWith(QStringLiteral("Pomoc: ") + help));
    // The help page is named as a file path, a '#' and a section, and must split into exactly two
    // parts before parts[1] is used. The first part is opened as a plain file; the second has to
    // appear in it as an id.
    const QStringList parts = help.split(QLatin1Char('#'));
    QCOMPARE(parts.size(), 2);
    QFile page(parts[0]);
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(parts[0]));
    QVERIFY(QString::fromUtf8(page.readAll()).contains(QStringLiteral("id=\"%1\"").arg(parts[1])));
  }

  // An ordinary run of the suite skips this slot, since the variable is not set.
  void screenshot() {
    const QByteArray folder = qgetenv("KZ4_INSTALL_SCREENSHOTS");
    if (folder.isEmpty()) {
      QSKIP("pictures are taken under xvfb-run with KZ4_INSTALL_SCREENSHOTS set");
    }
    std::filesystem::create_directories(folder.toStdString());
    // Pairs the number LoadInstallTexts takes with the code that ends the picture's name.
    const struct {
      int language;
      const char* code;
    } languages[] = {{0, "pl"}, {2, "en"}, {1, "ru"}};
    for (const auto& language : languages) {
      QVERIFY(LoadInstallTexts(language.language));
      auto window = MakeWindow();
      QVERIFY(window->OnInitDialog());
      RunAction(*window, kInstallButtonName);
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window.get(), kz4test::kWaitDeadlineMs));
      const QString suffix = QString::fromLatin1(language.code) + QStringLiteral(".png");
      // Taken on the page that is in front after the run; the about page is then chosen by its
      // index, 0.
      QVERIFY(window->grab().save(QString::fromUtf8(folder) + "/installtest-log-" + suffix));
      Child<QTabWidget>(window.get(), kPagesName)->setCurrentIndex(0);
      QVERIFY(window->grab().save(QString::fromUtf8(folder) + "/installtest-about-" + suffix));
      // The real boxes, with Qt's own buttons: the install question (answered Yes) and, the user
      // not being root, the failure that follows.
      QtDialogServices real;
      // From here to the end of the pass the real boxes take the place of the scripted ones.
      // Declared after the services it refers to, the scope ends first, and the next pass can use
      // scripted answers again.
      ScopedDialogServices shown(real);
      m_station->SetSetting("KZ4_INSTALL_ADMINISTRATOR", "0");
      // In the order the boxes appear: the question first, then the failure.
      QStringList pictures = {QStringLiteral("installtest-question-"), QStringLiteral("installtest-failure-")};
      QTimer look;
      // A real box runs its own event loop inside click(), so the test cannot go on to answer it.
      // The timer fires within that loop, takes the picture and presses the button.
      QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Until the box is really on the screen a picture could be blank, so the timer just tries
        // again 20 ms later.
        if (box == nullptr || pictures.isEmpty() || box->windowHandle() == nullptr || !box->windowHandle()->isExposed()) {
          return;
        }
        // The name is taken off the list before the button is pressed, so each box is pictured
        // once.
        box->grab().save(QString::fromUtf8(folder) + "/" + pictures.takeFirst() + suffix);
        // Only the question has a Yes button; the failure box is closed with Ok.
        QAbstractButton* answer = box->button(QMessageBox::Yes) != nullptr ? box->button(QMessageBox::Yes)
                                                                             : box->button(QMessageBox::Ok);
        answer->click();
      });
      look.start(20);
      Child<QPushButton>(window.get(), kInstallButtonName)->click();
      // All three must hold before the pass ends: both pictures taken, the worker finished and no
      // box still open, because the window, the timer and the box services are destroyed right
      // after.
      QTRY_VERIFY_WITH_TIMEOUT(pictures.isEmpty() && !window->WorkerRunning() &&
                                   QApplication::activeModalWidget() == nullptr,
                               kz4test::kWaitDeadlineMs);
      // Given back so that the install at the start of the next language succeeds.
      m_station->SetSetting("KZ4_INSTALL_ADMINISTRATOR", "1");
    }
  }
};

// The application object must exist before any widget. The arguments go on to Qt Test, which runs
// only the slots named there, and its count of failures becomes the exit code.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InstallWindowTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "InstallWindowTest.moc"
