/*
 * Shows which libraries are installed and runs one action at a time on a thread beside the event
 * loop. OnInitDialog must succeed before the window is run: it reads the shipped versions that
 * RefreshVersions compares with. StartAction asks, locks the buttons and starts the thread, which
 * reports back through the atomic counter, polled by the timer, and through a queued call to
 * OnWorkerDone. That call logs the outcome, refreshes the versions, joins the thread and unlocks
 * the buttons. A joinable m_worker is what marks an action as running.
 */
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
#include "InstallErrorTexts.h"
#include "InstallTexts.h"
#include "NamedWidget.h"
#include "ProgramPictures.h"

namespace kz4::installtest {
namespace {

constexpr size_t kIniShortValue = 31;

// The texts of an action: its question and its caption, the failure and success lines of the log
// (the success line also the box's text), the caption of its outcome.
struct ActionTexts {
  InstallText question;
  InstallText questionCaption;
  // Upper end of the progress bar for the action. OnWorkerDone moves the bar to this end after a
  // success, so a run that counted fewer steps still finishes full.
  int progressRange;
  InstallText failureLine;
  InstallText successLine;
  InstallText successCaption;
};

// The tables are static, so the returned reference stays valid for as long as the program runs.
// Test leaves the switch and takes the final return, as would a value outside the enumeration.
const ActionTexts& TextsOf(CheckerAction action) {
  static const ActionTexts kInstall = {kTextInstallQuestion, kTextInstall,     25, kTextInstallFailed,
                                       kTextInstallDone,     kTextInstallation};
  static const ActionTexts kUninstall = {kTextUninstallQuestion, kTextInstall,          21, kTextUninstallFailed,
                                         kTextUninstallDone,     kTextUninstallation};
  static const ActionTexts kTest = {kTextTestQuestion, kTextTest, 6, kTextTest, kTextTestPassed, kTextTest};
  switch (action) {
    case CheckerAction::Install: return kInstall;
    case CheckerAction::Uninstall: return kUninstall;
    case CheckerAction::Test: break;
  }
  return kTest;
}

// The texts are UTF-8, which fromStdString decodes, and the message service takes UTF-16.
std::u16string Utf16(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

MessageAnswer Ask(QWidget* owner, const std::string& text, const std::string& caption, MessageButtons buttons,
                  MessageIcon icon) {
  return CurrentDialogServices().Message({Utf16(text), Utf16(caption), buttons, icon, owner});
}

MessageAnswer Ask(QWidget* owner, const std::string& text, InstallText caption, MessageButtons buttons,
                  MessageIcon icon) {
  return Ask(owner, text, InstallTextOf(caption), buttons, icon);
}

// The checker's action log ("usuniety PATH", "skopiowany PATH", one line each) in the window's
// language.
std::string ActionLogText(const std::string& actionLog) {
  // The trailing space belongs to the prefix, so what is left of the line is the path alone:
  // "usuniety /a/b.dll" passes "/a/b.dll" to the deleted-file text. These words must match what
  // the checker writes, or the line is shown untranslated.
  static constexpr std::string_view kDeleted = "usuniety ";
  static constexpr std::string_view kCopied = "skopiowany ";
  static constexpr std::string_view kLineEnd = "\r\n";
  std::string text;
  size_t start = 0;
  while (start < actionLog.size()) {
    const size_t end = actionLog.find(kLineEnd, start);
    // The line is cut out without its CR LF. A last line that lacks one runs to the end of the log
    // and is given a CR LF below like the others.
    const std::string_view line =
        std::string_view(actionLog).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.starts_with(kDeleted)) {
      text += InstallTextWith(kTextFileDeleted, {line.substr(kDeleted.size())});
    } else if (line.starts_with(kCopied)) {
      text += InstallTextWith(kTextFileCopied, {line.substr(kCopied.size())});
    } else {
      // A line with neither prefix is passed on unchanged.
      text += line;
    }
    text += kLineEnd;
    // Moves past the line end just found, or to the end of the log, which stops the loop.
    start = end == std::string::npos ? actionLog.size() : end + kLineEnd.size();
  }
  return text;
}

QLineEdit* MakeReadOnlyEdit(const char* name, QWidget* parent) {
  auto* edit = MakeNamed<QLineEdit>(name, parent);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

std::string LogSeparator() { return "\r\n" + std::string(87, '-') + "\r\n"; }

CTestDlg::CTestDlg(std::string shippedFolder, ShippedDigestLookup digests, QWidget* parent)
    : QDialog(parent), m_shippedFolder(std::move(shippedFolder)), m_digests(std::move(digests)) {
  // An empty exit text is taken to mean that no texts are loaded yet. Loading has to happen before
  // the widgets below are made, because they read their labels once.
  if (InstallTextOf(kTextExit).empty()) {
    LoadInstallTexts();
  }
  setWindowTitle(QStringLiteral("KZ4Test"));
  setWindowIcon(ProgramIcon());

  m_pages = MakeNamed<QTabWidget>(kPagesName, this);
  m_pages->addTab(new CPropertyAbout(m_pages), LabelText(kTextAboutTab));
  m_logPage = new CPropertyData(m_pages);
  m_pages->addTab(m_logPage, LabelText(kTextLogTab));

  m_systemCaption = MakeNamed<QLabel>(kSystemCaptionName, this);
  m_systemCaption->setText(LabelText(kTextSystemLabel));
  m_systemName = MakeNamed<QLabel>(kSystemNameLabelName, this);
  m_dateCaption = MakeNamed<QLabel>(kDateCaptionName, this);
  m_dateCaption->setText(LabelText(kTextDateLabel));
  m_date = MakeNamed<QLabel>(kDateLabelName, this);
  m_progressBar = MakeNamed<QProgressBar>(kProgressBarName, this);

  auto* install = new QGroupBox(LabelText(kTextInstallation), this);
  m_install = MakeNamed<QPushButton>(kInstallButtonName, install);
  m_install->setText(LabelText(kTextInstall));
  m_uninstall = MakeNamed<QPushButton>(kUninstallButtonName, install);
  m_uninstall->setText(LabelText(kTextUninstall));
  m_test = MakeNamed<QPushButton>(kTestButtonName, install);
  m_test->setText(LabelText(kTextTest));
  auto* installLayout = new QVBoxLayout(install);
  installLayout->addWidget(m_install);
  installLayout->addWidget(m_uninstall);
  installLayout->addWidget(m_test);

  auto* test = new QGroupBox(LabelText(kTextTest), this);
  m_verdict = MakeReadOnlyEdit(kVerdictEditName, test);
  m_capicomVersion = MakeReadOnlyEdit(kCapicomEditName, test);
  m_controlVersion = MakeReadOnlyEdit(kControlEditName, test);
  auto* testLayout = new QGridLayout(test);
  testLayout->addWidget(new QLabel(LabelText(kTextPreliminaryTest), test), 0, 0);
  testLayout->addWidget(m_verdict, 0, 1);
  testLayout->addWidget(new QLabel(QStringLiteral("Capicom:"), test), 1, 0);
  testLayout->addWidget(m_capicomVersion, 1, 1);
  testLayout->addWidget(new QLabel(QStringLiteral("KZ4Activex:"), test), 2, 0);
  testLayout->addWidget(m_controlVersion, 2, 1);

  auto* exit = MakeNamed<QPushButton>(kExitButtonName, this);
  exit->setText(LabelText(kTextExit));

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
  // Only the pages stretch sideways; the column with the groups keeps its natural width.
  top->addWidget(m_pages, 1);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(status);
  resize(760, 460);

  // The window menu's about entry, offered here on the window's context menu.
  auto* about = new QAction(LabelText(kTextAboutAction), this);
  connect(about, &QAction::triggered, this, &CTestDlg::ShowAbout);
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  // Reads the worker's counter ten times a second. It is started in StartAction and stopped in
  // OnWorkerDone, so it does not tick while the window is idle.
  m_timer = new QTimer(this);
  m_timer->setInterval(100);
  connect(m_timer, &QTimer::timeout, this, &CTestDlg::OnTimer);
  connect(m_install, &QPushButton::clicked, this, &CTestDlg::OnInstall);
  connect(m_uninstall, &QPushButton::clicked, this, &CTestDlg::OnUninstall);
  connect(m_test, &QPushButton::clicked, this, &CTestDlg::OnTest);
  // The override of reject is connected rather than close, so the exit button asks the same
  // question as the Escape key while an action runs.
  connect(exit, &QPushButton::clicked, this, &CTestDlg::reject);
}

CTestDlg::~CTestDlg() {
  // An action closed midway ends within the registration tool's time-outs.
  if (m_worker.joinable()) {
    // Destroying a joinable std::thread ends the program. The worker also writes to m_progress and
    // posts to this window, so both have to exist until it returns; a call it has queued by then
    // is dropped with the window.
    m_worker.join();
  }
}

const std::string& CTestDlg::LogText() const { return m_logPage->LogText(); }

bool CTestDlg::OnInitDialog() {
  if (m_shippedFolder.empty()) {
    Ask(this, InstallTextOf(kTextNoProgramFolder), kTextFolderCaption, MessageButtons::Ok, MessageIcon::Error);
    return false;
  }
  // The four calls of step and the two increments in RefreshVersions take the bar to 6 of 7 before
  // ShowIdle hides it.
  m_progressBar->setRange(0, 7);
  m_progressBar->setValue(0);
  const auto step = [this] { m_progressBar->setValue(m_progressBar->value() + 1); };

  CInstallChecker checker;
  char name[64] = {};
  // Only a negative result is refused here, and the name it fills in is shown and logged below.
  if (checker.DetectSystem(name, sizeof name, true) < 0) {
    Ask(this, InstallTextOf(kTextUnknownSystem), kTextSystemCaption, MessageButtons::Ok, MessageIcon::Error);
    return false;
  }
  m_systemName->setText(QString::fromUtf8(name));
  std::string log = InstallTextOf(kTextSystemLabel) + std::string(name) + "\r\n";
  // The user's rights are logged only for this kind of system.
  if (checker.SystemKind() == kSystemNT) {
    log += InstallTextOf(kTextUserRights);
    log += InstallTextOf(checker.Administrator() ? kTextRightsAdministrator : kTextRightsLimited) + "\r\n";
  }
  step();

  checker.SetShippedFolder(m_shippedFolder);
  // Read directly for the date and the two versions the window shows; the checker reads the ini
  // for itself further down. If one of the three values is missing, the program does not start.
  const IniFile ini = IniFile::Read(checker.IniPath());
  const std::string date = ini.Value("Date", "date", kIniShortValue);
  m_shippedCapicomVersion = ini.Value("File1", "ver", kIniShortValue);
  m_shippedControlVersion = ini.Value("File2", "ver", kIniShortValue);
  if (date.empty() || m_shippedCapicomVersion.empty() || m_shippedControlVersion.empty()) {
    Ask(this, InstallTextWith(kTextIniUnreadable, {"KZ4Test.ini"}), kTextIniCaption, MessageButtons::Ok,
        MessageIcon::Error);
    return false;
  }
  step();

  checker.BuildDirectoryList();
  checker.ReadIni();
  // The folder is verified only once the digests have been applied to the checker, the same order
  // as in the worker: directories, ini, digests.
  if (!ApplyShippedDigests(checker, m_digests) || !checker.VerifyFolderDigests(m_shippedFolder)) {
    Ask(this, InstallTextOf(kTextBadShippedLibraries), kTextLibrariesCaption, MessageButtons::Ok, MessageIcon::Error);
    return false;
  }
  step();

  m_date->setText(QString::fromStdString(date));
  log += InstallTextOf(kTextDateLabel) + " " + date + "\r\n" + InstallTextWith(kTextShippedVersion, {"capicom"}) +
         m_shippedCapicomVersion + "\r\n" + InstallTextWith(kTextShippedVersion, {"KZ4Activex"}) +
         m_shippedControlVersion + "\r\n" + LogSeparator();
  // Replaces the whole log with the opening block; later output is appended to it.
  m_logPage->SetLogText(log);
  step();

  // Has to follow SetLogText, which would wipe the lines this call appends.
  RefreshVersions();
  ShowIdle(true);
  return true;
}

// Reads both components afresh, writes their fields and the log, and sets the verdict. It runs at
// start-up and again after each action, with a checker of its own, so nothing is carried over from
// the one that did the work.
void CTestDlg::RefreshVersions() {
  CInstallChecker checker;  // its errors are not shown
  checker.DetectSystem(nullptr, 0, false);
  bool versionsAgree = true;
  struct Component {
    std::string_view loadName;
    std::string_view shownName;   // as the log names the library it loads
    std::string_view versionName;  // as the log names the component whose version it reads
    // A reference to the window's member, not a copy, which is enough because the array lives only
    // for this call.
    const std::string& shippedVersion;
    QLineEdit* edit;
  };
  const Component components[] = {
      {kCapicomName, "capicom.dll", "capicom", m_shippedCapicomVersion, m_capicomVersion},
      {"kz4activex.dll", "KZ4Activex.dll", "KZ4Activex", m_shippedControlVersion, m_controlVersion},
  };
  bool allPresent = true;
  std::string log;
  for (const Component& component : components) {
    log += InstallTextWith(kTextLoadingLibrary, {component.shownName});
    bool present = false;
    // Loading by name comes first: a library that does not load is logged as not found and the
    // checker is not asked about it.
    if (LibraryLoadsByName(component.loadName)) {
      log += InstallTextOf(kTextNoErrors) + "\r\n";
      log += InstallTextWith(kTextReadingVersion, {component.versionName});
      // The field a row writes to also tells which component it is. A row added with another field
      // would be handled as the control.
      const bool isCapicom = component.edit == m_capicomVersion;
      if ((isCapicom ? checker.CheckCapicom() : checker.CheckControl()) != 0) {
        log += InstallTextOf(kTextNotFound) + "\r\n";
      } else {
        present = true;
        const std::string version = isCapicom ? checker.ReadCapicomVersion(checker.ReadCapicomServerPath())
                                              : checker.ReadControlVersion();
        // Cleared first, so that an empty version does not leave the text of the previous reading
        // standing.
        component.edit->clear();
        if (!version.empty()) {
          component.edit->setText(QString::fromStdString(version));
          log += version + "\r\n";
          if (version != component.shippedVersion) {
            log += InstallTextWith(kTextWrongVersion, {component.versionName}) + "\r\n";
            versionsAgree = false;
          }
        }
      }
    } else {
      log += InstallTextOf(kTextNotFound) + "\r\n";
    }
    // A progress bar ignores a value above its maximum, so these increments do no harm when the
    // bar is already at its end after an action.
    m_progressBar->setValue(m_progressBar->value() + 1);
    // Reached both when the library did not load and when the checker's test of it failed.
    if (!present) {
      component.edit->setText(LabelText(kTextNone));
      allPresent = false;
    }
  }
  m_logPage->AppendLog(log);
  // One absent component or one differing version is enough to fail.
  m_verdict->setText(LabelText(allPresent && versionsAgree ? kTextPassed : kTextFailed));
}

void CTestDlg::OnInstall() { StartAction(CheckerAction::Install); }
void CTestDlg::OnUninstall() { StartAction(CheckerAction::Uninstall); }
void CTestDlg::OnTest() { StartAction(CheckerAction::Test); }

void CTestDlg::StartAction(CheckerAction action) {
  // The thread stays joinable after its work has ended, until OnWorkerDone joins it, so no second
  // action can begin before the first is fully reported. Assigning to a joinable std::thread would
  // also end the program.
  if (m_worker.joinable()) {
    return;
  }
  const ActionTexts& texts = TextsOf(action);
  // Asked before anything is changed, so any answer but yes leaves the window as it was.
  if (Ask(this, InstallTextOf(texts.question), texts.questionCaption, MessageButtons::YesNo,
          MessageIcon::Question) != MessageAnswer::Yes) {
    return;
  }
  ShowIdle(false);
  m_progressBar->setRange(0, texts.progressRange);
  m_progressBar->setValue(0);
  // Reset before the thread starts; otherwise the first tick could show the count of the previous
  // action, or a late reset could erase steps already counted.
  m_progress.store(0);
  m_pages->setCurrentWidget(m_logPage);
  m_install->setEnabled(false);
  m_uninstall->setEnabled(false);
  m_test->setEnabled(false);
  // The work holds its own copies of the folder and the digest lookup. Only the counter is shared
  // with the window, and it is atomic.
  CMyThread work(action, m_shippedFolder, m_digests, &m_progress);
  m_worker = std::thread([this, work = std::move(work)] {
    const CheckerOutcome outcome = work.Run();
    // Widgets may be used only on the window's own thread. The queued call runs OnWorkerDone
    // there, and the outcome is captured by value because the worker's local is gone by then.
    QMetaObject::invokeMethod(this, [this, outcome] { OnWorkerDone(outcome); }, Qt::QueuedConnection);
  });
  m_timer->start();
}

void CTestDlg::OnTimer() { m_progressBar->setValue(m_progress.load()); }

// Runs on the window's thread once the worker has queued its outcome. The log and the versions are
// brought up to date before the box appears, and the buttons come back last.
void CTestDlg::OnWorkerDone(const CheckerOutcome& outcome) {
  m_pages->setCurrentWidget(m_logPage);
  std::string log = LogSeparator();
  m_timer->stop();
  // The last tick may be up to a tenth of a second old, so the final count is fetched once more
  // after the timer stops.
  m_progressBar->setValue(m_progress.load());
  const ActionTexts& texts = TextsOf(outcome.action);
  const bool failed = outcome.result != 0;
  const std::string error = InstallErrorMessage(outcome.errorCode, outcome.errorSubject, outcome.errorText);
  const std::string successLine = InstallTextOf(texts.successLine) + "\r\n";
  if (failed) {
    char code[16];
    // Printed as bare hexadecimal: 0x80002, category 8 with detail 2, appears as "80002". Eight
    // digits and the ending null fit the buffer.
    std::snprintf(code, sizeof code, "%X", outcome.errorCode);
    log += InstallTextOf(texts.failureLine) + "\r\n" + error + "\r\n" + InstallTextWith(kTextErrorNumber, {code}) +
           "\r\n";
  } else {
    log += successLine;
  }
  // Added after a failure too, so that files removed or copied before the error are still listed.
  log += ActionLogText(outcome.actionLog);
  m_logPage->AppendLog(log);
  RefreshVersions();
  if (failed) {
    // What went wrong, then what to do about it.
    Ask(this, error + "\r\n\r\n" + InstallTextOf(kTextFailureAdvice), kTextTest, MessageButtons::Ok,
        MessageIcon::Error);
  } else {
    // The work is done: the bar stands at its end while the box says so.
    m_progressBar->setValue(m_progressBar->maximum());
    Ask(this, successLine, texts.successCaption, MessageButtons::Ok, MessageIcon::Information);
  }
  // Queuing this call was the worker's last step, so the join hardly waits. Until here
  // WorkerRunning is true and closing the window still asks first.
  if (m_worker.joinable()) {
    m_worker.join();
  }
  ShowIdle(true);
  // ShowText keeps the old scroll position, so the end of the log has to be brought into view
  // explicitly.
  m_logPage->ScrollToEnd();
  m_install->setEnabled(true);
  m_uninstall->setEnabled(true);
  m_test->setEnabled(true);
}

// Swaps the progress bar with the system and date lines, so that one of the two is visible and
// never both.
void CTestDlg::ShowIdle(bool idle) {
  m_progressBar->setVisible(!idle);
  for (QLabel* label : {m_systemName, m_date, m_systemCaption, m_dateCaption}) {
    label->setVisible(idle);
  }
}

// Asks only while a worker is joinable. Yes does not cancel the action: the destructor still waits
// for the worker to finish.
bool CTestDlg::MayClose() {
  if (!m_worker.joinable()) {
    return true;
  }
  return Ask(this, InstallTextOf(kTextCloseQuestion), kTextCloseCaption, MessageButtons::YesNo,
             MessageIcon::Question) == MessageAnswer::Yes;
}

// The base handler is left out on purpose of the flow here: it would go through reject and ask the
// question a second time.
void CTestDlg::closeEvent(QCloseEvent* event) {
  if (MayClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// Without the base call the dialog stays open, so a refusal simply returns to the window.
void CTestDlg::reject() {
  if (MayClose()) {
    QDialog::reject();
  }
}

void CTestDlg::ShowAbout() {
  Ask(this, InstallTextOf(kTextAboutBox), kTextAboutCaption, MessageButtons::Ok, MessageIcon::Information);
}

}  // namespace kz4::installtest
