// The verification page, the verification section of the main window: the user picks a
// signature file, the page shows its signatures and countersignatures as a tree with check boxes
// and verifies the ticked ones one after the other, each by a VerifyJob run on a worker thread
// that the page polls every 100 ms and whose questions it answers. Each outcome goes into the
// node, its tree item's mark and the coloured details list; the run's verdict over all of them
// goes into the summary field, and only a run whose every signature is valid lets the signed
// document be printed as verified.
#pragma once

#include <QBasicTimer>
#include <QString>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "FileVersion.h"
#include "SignatureFileReading.h"
#include "KorvandelPage.h"
#include "MessageRequest.h"
#include "RunVerdict.h"
#include "SignatureNode.h"
#include "TrustedListRun.h"
#include "VerifyResult.h"

class CColorListBox;
class PageHost;
class SimpleBrowser;
class QDateEdit;
class QIcon;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QTimerEvent;
class QTreeWidget;
class QTreeWidgetItem;
class VerifyWorkerRun;
struct VerifyJob;

// A verified signature's findings and the paths of the files it names.
struct SignedFilesOfJob {
  const VerifyResult* result = nullptr;
  std::vector<std::u16string> paths;
};

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kVerifyFileLabel = "verifyFileLabel";          // 1012
inline constexpr const char* kVerifyFile = "signatureFileToVerify";         // 1005
inline constexpr const char* kVerifyBrowseFile = "browseSignatureToVerify"; // 1008
inline constexpr const char* kVerifyTree = "signatureTree";                 // 1079
inline constexpr const char* kVerifyDetails = "signatureDetails";           // 1057
inline constexpr const char* kVerifyButton = "verify";                      // 1000
inline constexpr const char* kVerifySummary = "verificationSummary";        // 1006
inline constexpr const char* kVerifyReport = "verificationReport";          // 1001
inline constexpr const char* kVerifyPrint = "printSignedDocument";          // 1002
inline constexpr const char* kVerifyDateLabel = "verificationDateLabel";    // (no id)
inline constexpr const char* kVerifyDate = "verificationDate";              // 1097
inline constexpr const char* kVerifyTime = "verificationTime";              // 1098
inline constexpr const char* kVerifyNow = "insertCurrentDate";              // 1099
// The browser place (1016) is the frame's kSimpleBrowserPlaceholder.

// The forms of the pickers (in the computer's own zone), which are also the forms the engine takes
// for the date (in UTC).
inline constexpr const char* kVerifyDateFormat = "yyyy-MM-dd";
inline constexpr const char* kVerifyTimeFormat = "HH:mm:ss";

class CPropertyEasyVerify final : public KorvandelPage {
 public:
  CPropertyEasyVerify(PageHost& host, QWidget* parent);
  // Stops the timers, asks a running worker to stop, answers its open question as cancelled and
  // joins it before the job goes.
  ~CPropertyEasyVerify() override;

  void SetLanguageTexts() override;
  // A file from the command line: loaded, nothing verified.
  void OpenFromShell(int mode, const std::u16string& path) override;

  // Reads the signature file into the tree; false when it holds no signature document (the tree
  // is then left as it was).
  bool LoadSignatureFile(const std::u16string& path);
  // Why the file given last was not loaded; empty when it was.
  const std::u16string& LoadRefusal() const { return m_strLoadRefusal; }

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton7();   // choose the signature file (1008)
  void OnFileTyped();          // Enter or Tab in the signature file field (1005)
  void OnVerify();             // start or stop a run (1000)
  // Timer 2 polls the worker; timer 256 (m_timerPrint, started by command 1003) prints the
  // browser's page with an empty header and footer.
  void OnTimer(int timerId);
  void OnDetails();            // the details report (1001)
  void OnBnClickedButton3();   // print the signed document (1002)
  void OnPrintInBrowser();     // command 1003: the file of field 1005 in the browser, printed
  void OnNMClickTree2(QTreeWidgetItem* item);
  void OnNMRClickTree2(QTreeWidgetItem* item);
  void OnLbnSelchangeList2();  // a line of the details list chosen (1057): the result field stays
  void OnEnChangeEdit2();      // field 1006 edited: the summary goes back
  void OnInsertCurrentDate();  // 1099
  void OnDateEdited();         // 1097 or 1098 changed: the user chose the date

  // Switches the controls off for a run or on after it.
  void EnableControls(bool on);

  // What the page holds, for printing and tests.
  // The current (or last) job; null before the first run. A job whose worker still runs must
  // not be read: see WorkerRunning().
  std::shared_ptr<VerifyJob> CurrentJob() const { return m_job; }
  bool WorkerRunning() const;
  // Whether the current job ran to its end, so that its findings make a report.
  bool HasFindings() const;
  // The findings of every job of the last run that ran to its end, in the order verified: what
  // the details report describes.
  std::vector<const VerifyResult*> RunFindings() const;
  // The files each signature the last run verified names, beside its findings, in the run's order.
  std::vector<SignedFilesOfJob> SignedFilesOfRun() const;
  // The verdict of the last run over every signature it verified.
  const RunVerdict& Verdict() const { return m_runVerdict; }
  // The mark a verified signature's tree item carries for its verdict.
  static QIcon VerdictIcon(SignatureVerdict verdict);
  // The text of field 1005.
  std::u16string FileText() const;
  PageHost& Host() const { return m_host; }
  const std::vector<SignatureNode>& Nodes() const { return m_nodes; }
  const std::u16string& SummaryText() const { return m_strSummary; }
  const std::u16string& VerificationDateText() const { return m_strVerificationDate; }
  // A message box of the page: verification text `entry` with the caption entry (-1: none).
  MessageAnswer Say(int entry, int captionEntry, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok);
  // The same with a text of its own.
  MessageAnswer SayText(const std::u16string& text, int captionEntry, MessageIcon icon,
                        MessageButtons buttons = MessageButtons::Ok);

 protected:
  void showEvent(QShowEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // Mark: marks every ticked node for the run; Unsettle: takes the marked nodes' last results
  // away; Start: starts the first marked one; File: files the finished job into its node;
  // Waiting: counts the marked nodes still ticked, which the run has yet to start.
  enum class WalkMode { Mark, Unsettle, Start, File, Waiting };
  // Visits the ticked items depth first in step with the node list; see WalkMode.
  int WalkNodes(WalkMode mode);
  bool WalkLevel(QTreeWidgetItem* parentItem, std::vector<SignatureNode>& nodes, WalkMode mode,
                 int& count);
  // Starts the node's job: 0 started, -1 no document text (the user was told).
  int StartJob(SignatureNode& node, const std::u16string& date);
  // Makes a node from the loaded file (signature index, or a countersignature's Id).
  bool MakeNode(SignatureNode& node, const std::u16string& id, int index);
  void AddCountersignatureNodes(SignatureNode& node, int index);
  void AddTreeItems(QTreeWidgetItem* item, const SignatureNode& node);
  // The node of the item, found by its path of sibling positions.
  SignatureNode* NodeOfItem(QTreeWidgetItem* item);
  void ShowNodeDetails(const SignatureNode& node);
  void ShowSelectedDetails();
  void SetResultText(const std::u16string& text);
  // The field during a run: which signature of how many the run is at, when it verifies several,
  // above the step's status (which may be empty).
  void ShowRunStatus(const std::u16string& status);
  // Tells why the file given last was not loaded.
  void SayLoadRefusal();
  // The file field names the file the page has loaded again, after one that was refused.
  void ShowLoadedFileAgain();
  // The date label names the zone the pickers are in at the moment they show.
  void ShowDateLabel();
  // Tells, instead of a verdict, that the moment is before the time stamps of ticked signatures;
  // false when it is before none of them.
  bool SayMomentBeforeStamps(std::time_t moment);
  // Whether the loaded file is no longer the version the page read (changed, replaced or gone).
  bool LoadedFileChanged() const;
  // Lets go of the last run's verdict, marks and findings: they speak of bytes no longer there.
  void ForgetRun();
  // Reads the file named in the field once before a run: when its text is not the one the tree
  // was made of (changed on disk, whatever its size and time say), the tree is made again of the
  // text read, the ticks staying on the signatures found again and a date the user chose in the
  // pickers. False, with the reason in the load refusal, when it cannot be read or loaded.
  bool ReadFileBeforeRun(const std::u16string& path);
  // The tree made of the text read from the file at `path` (version: the file's, asked before
  // it was read); false, the tree as it was, when the engine refuses it or it holds no signature.
  bool LoadSignatureText(const std::u16string& path, const std::string& text,
                         const std::optional<FileVersion>& version);
  // Lets go of the loaded file's tree, findings and run: they speak of a file no longer there.
  void ForgetLoadedFile();
  // Why the file could not be read, in the screen's language.
  static std::u16string ReadingRefusalText(const SignatureFileReading& reading, const std::u16string& path);
  // Why the engine did not load the text the analysis was given, with its reason; empty when it
  // did.
  static std::u16string EngineRefusalText(AnalizeSign& analysis);
  // Takes every item's verdict mark away.
  static void ClearVerdictMarks(QTreeWidget& tree);
  // The one qualified judgement (AnalizeSign::JudgeQualified) of a node's certificate at the
  // page's verification time (now before one is set), the time a run judges it at.
  bool QualifiedAtPageTime(const std::vector<uint8_t>& der, kz4::core::QualifiedPurpose purpose) const;
  // The signer's answer of that judgement into the node, with the out-of-date list it names.
  void JudgeNodeQualified(SignatureNode& node, const std::vector<uint8_t>& der) const;
  void AnswerQuestion(VerifyJob& job);
  void CollectFinishedJob(VerifyJob& job);
  // The node a collected job verified; null when it is no longer in the tree.
  static SignatureNode* NodeOfJob(std::vector<SignatureNode>& nodes, const VerifyJob& job);
  // The last run's findings, the nodes' result lines, the marks' words and the summary field in
  // the window's language.
  void PutRunInLanguage();
  void RemarkVerdicts(QTreeWidgetItem* parentItem, const std::vector<SignatureNode>& nodes);
  // Ends a run: navigation and controls back on, stale marks of the nodes cleared.
  void EndRun();
  // Lets go of the current job: a worker still using it is asked to stop and kept until it ends.
  void ReleaseJob();
  void PlaceControls();
  void OnTreeClick(QTreeWidgetItem* item);

  PageHost& m_host;
  std::u16string m_strFile;
  // The file the tree shows: the last one loaded.
  std::u16string m_strLoadedFile;
  // The version of that file the page read.
  std::optional<FileVersion> m_loadedVersion;
  // The text of that file the tree was made of, as read.
  std::string m_loadedText;
  // The file given last could not be read, or the engine did not load its text (as against a
  // text that holds no signature document).
  bool m_bFileNotLoaded = false;
  // The file read before the run no longer held every signature that was ticked.
  bool m_bTickedSignatureGone = false;
  // The user set the verification date (the pickers or the current-date button) since the file
  // was loaded.
  bool m_bDateChosen = false;
  // The moment the last Verify was refused for, being before ticked signatures' time stamps.
  std::optional<std::time_t> m_refusedMoment;
  std::u16string m_strSummary;
  // The engine's reason for refusing the signature of the file given last, when it gave one.
  std::u16string m_strLoadRefusal;
  AnalizeSign m_displayAnalysis;
  AnalizeSign m_runAnalysis;
  std::vector<SignatureNode> m_nodes;
  std::shared_ptr<VerifyJob> m_job;
  // The jobs of the current (or last) run collected so far, m_job last once it is collected.
  std::vector<std::shared_ptr<VerifyJob>> m_runJobs;
  std::unique_ptr<VerifyWorkerRun> m_run;  // the worker of the current job, while it is held
  std::vector<std::u16string> m_lastLines;
  // The verdict of the last collected job, filed into its node.
  SignatureVerdict m_lastVerdict = SignatureVerdict::NotValid;
  // The run's verdict so far: printing as verified needs every signature of the run valid.
  RunVerdict m_runVerdict;
  // The trusted lists the current (or last) run read, handed to each of its jobs.
  std::shared_ptr<kz4::core::TrustedListRun> m_runTrustedLists;
  std::u16string m_strVerificationDate;
  int32_t m_nLastStep = -1;
  int m_nAppliedLanguage = -1;
  QBasicTimer m_timerPoll;   // timer 2
  QBasicTimer m_timerPrint;  // timer 256

  QLabel* m_labelFile = nullptr;            // 1012
  QLineEdit* m_editFile = nullptr;          // 1005
  QPushButton* m_buttonBrowse = nullptr;    // 1008
  QTreeWidget* m_tree = nullptr;            // 1079
  CColorListBox* m_listDetails = nullptr;   // 1057
  QPushButton* m_buttonVerify = nullptr;    // 1000
  QPlainTextEdit* m_editSummary = nullptr;  // 1006
  QPushButton* m_buttonReport = nullptr;    // 1001
  QPushButton* m_buttonPrint = nullptr;     // 1002
  QLabel* m_browserPlace = nullptr;         // 1016 (kSimpleBrowserPlaceholder)
  SimpleBrowser* m_browser = nullptr;       // the embedded browser of command 1003, once made;
                                            // timer 256 prints its page
  QLabel* m_labelDate = nullptr;
  QDateEdit* m_editDate = nullptr;          // 1097
  QTimeEdit* m_editTime = nullptr;          // 1098
  QPushButton* m_buttonNow = nullptr;       // 1099
};
