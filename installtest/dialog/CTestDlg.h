// The installation checker's window: what is installed (system, shipped date and versions, the
// versions found and a verdict), the about and log pages, and the three actions - install,
// uninstall, test - each run by a worker under a progress bar. Its texts are those of the
// locale's language (InstallTexts.h).
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "CMyThread.h"
#include "ShippedDigests.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace kz4::installtest {

class CPropertyData;

inline constexpr const char* kExitButtonName = "exitButton";          // 1
inline constexpr const char* kInstallButtonName = "installButton";    // 1000
inline constexpr const char* kUninstallButtonName = "uninstallButton";  // 1001
inline constexpr const char* kTestButtonName = "testButton";          // 1005
inline constexpr const char* kSystemNameLabelName = "systemName";     // 1009
inline constexpr const char* kDateLabelName = "updateDate";           // 1010
inline constexpr const char* kSystemCaptionName = "systemCaption";    // 1016
inline constexpr const char* kDateCaptionName = "dateCaption";        // 1017
inline constexpr const char* kVerdictEditName = "verdictEdit";        // 1014
inline constexpr const char* kCapicomEditName = "capicomEdit";        // 1013
inline constexpr const char* kControlEditName = "controlEdit";        // 1012
inline constexpr const char* kProgressBarName = "progressBar";        // 1015
inline constexpr const char* kPagesName = "pages";

// The separator the log puts between runs: CR LF, 87 hyphens, CR LF.
std::string LogSeparator();

class CTestDlg final : public QDialog {
 public:
  // `shippedFolder` is the folder KZ4DLL beside the program (ending with "/"); empty when the
  // program's folder cannot be read.
  CTestDlg(std::string shippedFolder, ShippedDigestLookup digests, QWidget* parent = nullptr);
  ~CTestDlg() override;

  // The start-up checks and the first reading of what is installed. False when the program must
  // end (its message box has been shown).
  bool OnInitDialog();
  void RefreshVersions();

  void OnInstall();
  void OnUninstall();
  void OnTest();
  bool WorkerRunning() const { return m_worker.joinable(); }
  const std::string& LogText() const;
  int ProgressCounter() const { return m_progress.load(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void StartAction(CheckerAction action);
  void OnWorkerDone(const CheckerOutcome& outcome);
  void ShowIdle(bool idle);
  void OnTimer();
  bool MayClose();
  void ShowAbout();

  std::string m_shippedFolder;
  ShippedDigestLookup m_digests;
  std::string m_shippedCapicomVersion;
  std::string m_shippedControlVersion;
  std::atomic<int> m_progress{0};
  std::thread m_worker;

  QTabWidget* m_pages;
  CPropertyData* m_logPage;
  QLabel* m_systemName;
  QLabel* m_date;
  QLabel* m_systemCaption;
  QLabel* m_dateCaption;
  QLineEdit* m_verdict;
  QLineEdit* m_capicomVersion;
  QLineEdit* m_controlVersion;
  QProgressBar* m_progressBar;
  QPushButton* m_install;
  QPushButton* m_uninstall;
  QPushButton* m_test;
  QTimer* m_timer;
};

}  // namespace kz4::installtest
