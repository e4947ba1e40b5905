#include "CTestDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "CInstallChecker.h"
#include "CPropertyAbout.h"
#include "CPropertyData.h"
#include "DialogServices.h"
#include "IniFile.h"
#include "InstallEnvironment.h"
#include "NamedWidget.h"
#include "ProgramPictures.h"

namespace kz4::installtest {
namespace {

constexpr size_t kIniShortValue = 31;

struct ActionTexts {
  const char* question;
  const char* questionCaption;
  int progressRange;
  const char* failureLine;
  const char* successLine;
  const char* successCaption;
};

const ActionTexts& TextsOf(CheckerAction action) {
  static const ActionTexts kInstall = {
      "Program wykasuje biblioteki firmy KZ4 znajdujące się w katalogach pobranych\r\nze zmiennej "
      "środowiskowej PATH i zainstaluje biblioteki pobrane z katalogu KZ4DLL.\r\nCzy uruchomić instalację ?",
      "Instaluj", 25, "Instalacja nie zakończyła się poprawnie.\r\n", "Instalacja zakończyła się poprawnie.\r\n",
      "Instalacja"};
  static const ActionTexts kUninstall = {
      "Program odinstaluje biblioteki KZ4Activex, Capicom i wykasuje biblioteki firmy KZ4 znajdujące się w "
      "katalogach pobranych\r\nze zmiennej środowiskowej PATH.\r\nCzy uruchomić deinstalację ?",
      "Instaluj", 21, "Deinstalacja nie zakończyła się poprawnie.\r\n", "Deinstalacja zakończyła się poprawnie.\r\n",
      "Deinstalacja"};
  static const ActionTexts kTest = {
      "Program sprawdzi poprawność zainstalowanych bibliotek.\r\nCzy uruchomić test?", "Test", 6, "Test\r\n",
      "Biblioteki Capicom i KZ4Activex zainstalowane poprawnie.\r\n", "Test"};
  switch (action) {
    case CheckerAction::Install: return kInstall;
    case CheckerAction::Uninstall: return kUninstall;
    case CheckerAction::Test: break;
  }
  return kTest;
}

std::u16string Utf16(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

MessageAnswer Ask(QWidget* owner, const std::string& text, const std::string& caption, MessageButtons buttons,
                  MessageIcon icon) {
  return CurrentDialogServices().Message({Utf16(text), Utf16(caption), buttons, icon, owner});
}

QLineEdit* MakeReadOnlyEdit(const char* name, QWidget* parent) {
  auto* edit = MakeNamed<QLineEdit>(name, parent);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

// Said under every failure: how to put it right and where its details are.
constexpr char kFailureAdvice[] =
    "\r\n\r\nUruchom program z uprawnieniami administratora i wybierz „Instaluj”, a potem „Test”. "
    "Szczegóły i numer błędu są na karcie „Dane”.";

std::string LogSeparator() { return "\r\n" + std::string(87, '-') + "\r\n"; }

CTestDlg::CTestDlg(std::string shippedFolder, ShippedDigestLookup digests, QWidget* parent)
    : QDialog(parent), m_shippedFolder(std::move(shippedFolder)), m_digests(std::move(digests)) {
  setWindowTitle(QStringLiteral("KZ4Test"));
  setWindowIcon(ProgramIcon());

  m_pages = MakeNamed<QTabWidget>(kPagesName, this);
  m_pages->addTab(new CPropertyAbout(m_pages), QString::fromUtf8("O programie"));
  m_logPage = new CPropertyData(m_pages);
  m_pages->addTab(m_logPage, QStringLiteral("Dane"));

  m_systemCaption = MakeNamed<QLabel>(kSystemCaptionName, this);
  m_systemCaption->setText(QStringLiteral("System operacyjny:"));
  m_systemName = MakeNamed<QLabel>(kSystemNameLabelName, this);
  m_dateCaption = MakeNamed<QLabel>(kDateCaptionName, this);
  m_dateCaption->setText(QString::fromUtf8("Data aktualizacji programu:"));
  m_date = MakeNamed<QLabel>(kDateLabelName, this);
  m_progressBar = MakeNamed<QProgressBar>(kProgressBarName, this);

  auto* install = new QGroupBox(QStringLiteral("Instalacja"), this);
  m_install = MakeNamed<QPushButton>(kInstallButtonName, install);
  m_install->setText(QStringLiteral("Instaluj"));
  m_uninstall = MakeNamed<QPushButton>(kUninstallButtonName, install);
  m_uninstall->setText(QStringLiteral("Odinstaluj"));
  m_test = MakeNamed<QPushButton>(kTestButtonName, install);
  m_test->setText(QStringLiteral("Test"));
  auto* installLayout = new QVBoxLayout(install);
  installLayout->addWidget(m_install);
  installLayout->addWidget(m_uninstall);
  installLayout->addWidget(m_test);

  auto* test = new QGroupBox(QStringLiteral("Test"), this);
  m_verdict = MakeReadOnlyEdit(kVerdictEditName, test);
  m_capicomVersion = MakeReadOnlyEdit(kCapicomEditName, test);
  m_controlVersion = MakeReadOnlyEdit(kControlEditName, test);
  auto* testLayout = new QGridLayout(test);
  testLayout->addWidget(new QLabel(QString::fromUtf8("Test wstępny:"), test), 0, 0);
  testLayout->addWidget(m_verdict, 0, 1);
  testLayout->addWidget(new QLabel(QStringLiteral("Capicom:"), test), 1, 0);
  testLayout->addWidget(m_capicomVersion, 1, 1);
  testLayout->addWidget(new QLabel(QStringLiteral("KZ4Activex:"), test), 2, 0);
  testLayout->addWidget(m_controlVersion, 2, 1);

  auto* exit = MakeNamed<QPushButton>(kExitButtonName, this);
  exit->setText(QString::fromUtf8("Wyjście"));

  // The progress bar takes the place of the two lines while an action runs.
  auto* lines = new QFormLayout;
  lines->addRow(m_systemCaption, m_systemName);
  lines->addRow(m_dateCaption, m_date);
  auto* status = new QVBoxLayout;
  status->addLayout(lines);
  status->addWidget(m_progressBar);
  auto* right = new QVBoxLayout;
  right->addWidget(install);
  right->addWidget(test);
  right->addStretch(1);
  right->addWidget(exit);
  auto* top = new QHBoxLayout;
  top->addWidget(m_pages, 1);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(status);
  resize(760, 460);

  // The window menu's about entry, offered here on the window's context menu.
  auto* about = new QAction(QStringLiteral("&About KZ4Test..."), this);
  connect(about, &QAction::triggered, this, &CTestDlg::ShowAbout);
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  m_timer = new QTimer(this);
  m_timer->setInterval(100);
  connect(m_timer, &QTimer::timeout, this, &CTestDlg::OnTimer);
  connect(m_install, &QPushButton::clicked, this, &CTestDlg::OnInstall);
  connect(m_uninstall, &QPushButton::clicked, this, &CTestDlg::OnUninstall);
  connect(m_test, &QPushButton::clicked, this, &CTestDlg::OnTest);
  connect(exit, &QPushButton::clicked, this, &CTestDlg::reject);
}

CTestDlg::~CTestDlg() {
  // An action closed midway ends within the registration tool's time-outs.
  if (m_worker.joinable()) {
    m_worker.join();
  }
}

const std::string& CTestDlg::LogText() const { return m_logPage->LogText(); }

bool CTestDlg::OnInitDialog() {
  if (m_shippedFolder.empty()) {
    Ask(this, "Błąd odczytu katalogu z plikami DLL.", "Katalog", MessageButtons::Ok, MessageIcon::Error);
    return false;
  }
  m_progressBar->setRange(0, 7);
  m_progressBar->setValue(0);
  const auto step = [this] { m_progressBar->setValue(m_progressBar->value() + 1); };

  CInstallChecker checker;
  char name[64] = {};
  if (checker.DetectSystem(name, sizeof name, true) < 0) {
    Ask(this, "Nierozpoznana wersja systemu operacyjnego.", "System operacyjny", MessageButtons::Ok,
        MessageIcon::Error);
    return false;
  }
  m_systemName->setText(QString::fromUtf8(name));
  std::string log = "System operacyjny:" + std::string(name) + "\r\n";
  if (checker.SystemKind() == kSystemNT) {
    log += "Prawa użytkownika: ";
    log += checker.Administrator() ? "administrator\r\n" : "ograniczone\r\n";
  }
  step();

  checker.SetShippedFolder(m_shippedFolder);
  const IniFile ini = IniFile::Read(checker.IniPath());
  const std::string date = ini.Value("Date", "date", kIniShortValue);
  m_shippedCapicomVersion = ini.Value("File1", "ver", kIniShortValue);
  m_shippedControlVersion = ini.Value("File2", "ver", kIniShortValue);
  if (date.empty() || m_shippedCapicomVersion.empty() || m_shippedControlVersion.empty()) {
    Ask(this, "Błąd odczytu z pliku \"KZ4Test.ini\".", "Plik ini", MessageButtons::Ok, MessageIcon::Error);
    return false;
  }
  step();

  checker.BuildDirectoryList();
  checker.ReadIni();
  if (!ApplyShippedDigests(checker, m_digests) || !checker.VerifyFolderDigests(m_shippedFolder)) {
    Ask(this, "W katalogu KZ4DLL znajdują się nieprawidłowe pliki DLL.", "Pliki DLL", MessageButtons::Ok,
        MessageIcon::Error);
    return false;
  }
  step();

  m_date->setText(QString::fromStdString(date));
  log += "Data aktualizacji programu: " + date + "\r\n" + "Wersja biblioteki capicom dołączonej do programu: " +
         m_shippedCapicomVersion + "\r\n" + "Wersja biblioteki KZ4Activex dołączonej do programu: " +
         m_shippedControlVersion + "\r\n" + LogSeparator();
  m_logPage->SetLogText(log);
  step();

  RefreshVersions();
  ShowIdle(true);
  return true;
}

void CTestDlg::RefreshVersions() {
  CInstallChecker checker;  // its errors are not shown
  checker.DetectSystem(nullptr, 0, false);
  bool versionsAgree = true;
  struct Component {
    std::string_view loadName;
    const char* loadLine;
    const char* versionLine;
    const char* wrongVersionLine;
    const std::string& shippedVersion;
    QLineEdit* edit;
  };
  const Component components[] = {
      {kCapicomName, "Odczyt biblioteki capicom.dll: ", "Odczyt wersji capicom: ", "Zła wersja biblioteki capicom\r\n",
       m_shippedCapicomVersion, m_capicomVersion},
      {"kz4activex.dll", "Odczyt biblioteki KZ4Activex.dll: ", "Odczyt wersji KZ4Activex: ",
       "Zła wersja biblioteki KZ4Activex\r\n", m_shippedControlVersion, m_controlVersion},
  };
  bool allPresent = true;
  std::string log;
  for (const Component& component : components) {
    log += component.loadLine;
    bool present = false;
    if (LibraryLoadsByName(component.loadName)) {
      log += "bez błędów.\r\n";
      log += component.versionLine;
      const bool isCapicom = component.edit == m_capicomVersion;
      if ((isCapicom ? checker.CheckCapicom() : checker.CheckControl()) != 0) {
        log += "brak.\r\n";
      } else {
        present = true;
        const std::string version = isCapicom ? checker.ReadCapicomVersion(checker.ReadCapicomServerPath())
                                              : checker.ReadControlVersion();
        component.edit->clear();
        if (!version.empty()) {
          component.edit->setText(QString::fromStdString(version));
          log += version + "\r\n";
          if (version != component.shippedVersion) {
            log += component.wrongVersionLine;
            versionsAgree = false;
          }
        }
      }
    } else {
      log += "brak.\r\n";
    }
    m_progressBar->setValue(m_progressBar->value() + 1);
    if (!present) {
      component.edit->setText(QStringLiteral("brak"));
      allPresent = false;
    }
  }
  m_logPage->AppendLog(log);
  m_verdict->setText(allPresent && versionsAgree ? QStringLiteral("pozytywny") : QStringLiteral("negatywny"));
}

void CTestDlg::OnInstall() { StartAction(CheckerAction::Install); }
void CTestDlg::OnUninstall() { StartAction(CheckerAction::Uninstall); }
void CTestDlg::OnTest() { StartAction(CheckerAction::Test); }

void CTestDlg::StartAction(CheckerAction action) {
  if (m_worker.joinable()) {
    return;
  }
  const ActionTexts& texts = TextsOf(action);
  if (Ask(this, texts.question, texts.questionCaption, MessageButtons::YesNo, MessageIcon::Question) !=
      MessageAnswer::Yes) {
    return;
  }
  ShowIdle(false);
  m_progressBar->setRange(0, texts.progressRange);
  m_progressBar->setValue(0);
  m_progress.store(0);
  m_pages->setCurrentWidget(m_logPage);
  m_install->setEnabled(false);
  m_uninstall->setEnabled(false);
  m_test->setEnabled(false);
  CMyThread work(action, m_shippedFolder, m_digests, &m_progress);
  m_worker = std::thread([this, work = std::move(work)] {
    const CheckerOutcome outcome = work.Run();
    QMetaObject::invokeMethod(this, [this, outcome] { OnWorkerDone(outcome); }, Qt::QueuedConnection);
  });
  m_timer->start();
}

void CTestDlg::OnTimer() { m_progressBar->setValue(m_progress.load()); }

void CTestDlg::OnWorkerDone(const CheckerOutcome& outcome) {
  m_pages->setCurrentWidget(m_logPage);
  std::string log = LogSeparator();
  m_timer->stop();
  m_progressBar->setValue(m_progress.load());
  const ActionTexts& texts = TextsOf(outcome.action);
  const bool failed = outcome.result != 0;
  if (failed) {
    char code[32];
    std::snprintf(code, sizeof code, "Nr błędu %X\r\n", outcome.errorCode);
    log += texts.failureLine + outcome.errorText + "\r\n" + code;
  } else {
    log += texts.successLine;
  }
  log += outcome.actionLog;
  m_logPage->AppendLog(log);
  RefreshVersions();
  if (failed) {
    // What went wrong, then what to do about it.
    Ask(this, outcome.errorText + kFailureAdvice, "Test", MessageButtons::Ok, MessageIcon::Error);
  } else {
    // The work is done: the bar stands at its end while the box says so.
    m_progressBar->setValue(m_progressBar->maximum());
    Ask(this, texts.successLine, texts.successCaption, MessageButtons::Ok, MessageIcon::Information);
  }
  if (m_worker.joinable()) {
    m_worker.join();
  }
  ShowIdle(true);
  m_logPage->ScrollToEnd();
  m_install->setEnabled(true);
  m_uninstall->setEnabled(true);
  m_test->setEnabled(true);
}

void CTestDlg::ShowIdle(bool idle) {
  m_progressBar->setVisible(!idle);
  for (QLabel* label : {m_systemName, m_date, m_systemCaption, m_dateCaption}) {
    label->setVisible(idle);
  }
}

bool CTestDlg::MayClose() {
  if (!m_worker.joinable()) {
    return true;
  }
  return Ask(this, "Trwa sprawdzanie poprawności zainstalowanych bibliotek. Czy przerwać działanie programu?",
             "Koniec", MessageButtons::YesNo, MessageIcon::Question) == MessageAnswer::Yes;
}

void CTestDlg::closeEvent(QCloseEvent* event) {
  if (MayClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void CTestDlg::reject() {
  if (MayClose()) {
    QDialog::reject();
  }
}

void CTestDlg::ShowAbout() {
  Ask(this, "KZ4Test Version 1.1.0", "About KZ4Test", MessageButtons::Ok, MessageIcon::Information);
}

}  // namespace kz4::installtest
