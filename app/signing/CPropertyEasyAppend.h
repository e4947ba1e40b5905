// The extension page, the third page of the signing section: it loads an existing signature
// file, shows its signatures with their countersignatures in a tree, and for the one selected
// either countersigns it (on the user-interface thread, optionally followed by a time stamp of
// the new countersignature on a worker) or extends it by the stages its target form names (time
// stamp, validation data, archive time stamp), each on a worker of the page's SignJob. The run
// ends by writing the result into the source file or an output file, recording it in the
// history and loading the written file again. A second button opens the validation-data editor
// on the first signature.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "KorvandelPage.h"
#include "MessageRequest.h"
#include "SignStage.h"
#include "TsaEntry.h"
#include "ValidationDataCheck.h"

class PageHost;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QTreeWidget;
class QTreeWidgetItem;
struct SignJob;
struct SignatureValidationData;

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kAppendFileFrame = "signedFileFrame";              // 1016
inline constexpr const char* kAppendFileLabel = "signedFileLabel";              // 1070
inline constexpr const char* kAppendFile = "signedFile";                        // 1006
inline constexpr const char* kAppendBrowseFile = "browseSignedFile";            // 1007
inline constexpr const char* kAppendOutputFrame = "outputFrame";                // 1048
inline constexpr const char* kAppendOutputLabel = "outputLabel";                // 1071
inline constexpr const char* kAppendReplaceSource = "replaceSource";            // 1020
inline constexpr const char* kAppendOutput = "outputFile";                      // 1009
inline constexpr const char* kAppendBrowseOutput = "browseOutputFile";          // 1010
inline constexpr const char* kAppendFormFrame = "currentFormFrame";             // 1011
inline constexpr const char* kAppendFormLabel = "currentFormLabel";             // 1075
inline constexpr const char* kAppendSigner = "signerName";                      // 1015
inline constexpr const char* kAppendForm = "currentForm";                       // 1012
inline constexpr const char* kAppendTreeFrame = "signatureTreeFrame";           // 1036
inline constexpr const char* kAppendTreeLabel = "signatureTreeLabel";           // 1076
inline constexpr const char* kAppendTree = "signatureTree";                     // 1078
inline constexpr const char* kAppendTargetFrame = "targetFormFrame";            // 1034
inline constexpr const char* kAppendTargetLabel = "targetFormLabel";            // 1072
inline constexpr const char* kAppendTargets = "targetForms";                    // 1004
inline constexpr const char* kAppendCountersign = "countersignature";           // 1031
inline constexpr const char* kAppendCommitmentLabel = "commitmentLabel";        // 1017
inline constexpr const char* kAppendCommitment = "commitmentType";              // 1005
inline constexpr const char* kAppendServerFrame = "timeStampFrame";             // 1027
inline constexpr const char* kAppendServerLabel = "timeStampHeading";           // 1073
inline constexpr const char* kAppendServers = "timeStampServers";               // 1008
inline constexpr const char* kAppendAuthorisation = "serverNeedsAuthorisation";  // 1019
inline constexpr const char* kAppendLoginLabel = "loginLabel";                  // 1028
inline constexpr const char* kAppendLogin = "login";                            // 1013
inline constexpr const char* kAppendPasswordLabel = "passwordLabel";            // 1032
inline constexpr const char* kAppendPassword = "password";                      // 1014
inline constexpr const char* kAppendEditServers = "editServerList";             // 1001, hidden
inline constexpr const char* kAppendDataFrame = "validationDataFrame";          // 1033
inline constexpr const char* kAppendDataLabel = "validationDataLabel";          // 1074
inline constexpr const char* kAppendDataNote = "validationDataNote";            // 1035
inline constexpr const char* kAppendEditor = "validationDataEditor";            // 1002
inline constexpr const char* kAppendSign = "sign";                              // 1000
// While a stage runs: what the page waits for (above the sign button, which then stops it).
inline constexpr const char* kAppendStageStatus = "stageStatus";

// The target forms as list 1004 shows them and the run compares them.
inline constexpr char16_t kFormBes[] = u"XAdES-BES";
inline constexpr char16_t kFormT[] = u"XAdES-T";
inline constexpr char16_t kFormXl[] = u"XAdES-X-L";
inline constexpr char16_t kFormA[] = u"XAdES-A";
inline constexpr char16_t kFormTAndXl[] = u"XAdES-T + XAdES-X-L";
inline constexpr char16_t kFormXlAndA[] = u"XAdES-X-L + XAdES-A";

// Stage flags of a run: the stages still pending.
inline constexpr int kStageTimeStamp = 1;
inline constexpr int kStageValidationData = 2;
inline constexpr int kStageArchive = 4;

// What the tree shows of one signature or countersignature.
struct AppendSignatureNode {
  // Empty for a signature; the countersignature's Id for a countersignature.
  std::u16string id;
  // The signer's short certificate name; "?" for a signature whose certificate cannot be read.
  std::u16string name;
  // The engine's number of the signature this node is or belongs to: the stages work on it,
  // also when an earlier signature has no readable certificate.
  int signature = 0;
  // The Id of the signature or countersignature and its signing time, as its own text says.
  std::u16string elementId;
  std::u16string signingTime;
  // What its tree item says: the name, followed by the Id and signing time when a sibling has
  // the same name.
  std::u16string label;
  // The countersignatures directly under it, in the engine's order.
  std::vector<AppendSignatureNode> children;
};

// The time-stamp worker of the page: mode 0 of the entry stamps the job's signature (or its
// countersignature named by the target Id), mode 1 adds the archive time stamp; another mode
// leaves the result as it was. Answers the stage's result (0 done).
int32_t TSARead(SignJob& job);
// The validation-data worker: the validation data of the job's signature.
int32_t XLRead(SignJob& job);

class CPropertyEasyAppend final : public KorvandelPage {
 public:
  CPropertyEasyAppend(PageHost& host, QWidget* parent);
  // Stops the timer and joins a running worker before the job and the entry go.
  ~CPropertyEasyAppend() override;

  void SetLanguageTexts() override;

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton6();    // choose the signature file
  void OnEnChangeSignedFile();  // edit 1006 changed
  // Enter or Tab in edit 1006: a file the page cannot use is answered with the reason, and the
  // page shows the file loaded before.
  void OnSignedFileTyped();
  void OnBnClickedCheck2();     // box 1020: replace the source
  void OnBnClickedButton12();   // choose the output file
  void OnCbnSelchangeCombo2();  // server chosen
  void OnBnClickedCheck1();     // box 1019: server needs authorisation
  void OnBnClickedCheck3();     // box 1031: countersignature
  void OnNMClickTree1(const QPoint& position);   // left click in the tree
  void OnNMRClickTree1(const QPoint& position);  // right click in the tree
  void OnBnClickedButton1();    // sign
  void OnBnClickedButton3();    // validation-data editor
  void OnShowWindow();
  // A stage was collected: timer 1 the time-stamp worker, timer 2 the validation-data worker.
  void OnTimer(int timer, SignStageOutcome outcome);

  // Loads the signature file and rebuilds the page: ShowSignatureForm's result, or -1 when the
  // file is missing or no usable signature file (said when `report` is set).
  int LoadSignedFile(const std::u16string& path, bool report);
  // The selected item: 0 with its text, path (deepest first, the last element the position of
  // its signature among the top-level items), Id (empty for a signature) and signature number;
  // -2 when nothing is selected (the outputs are left as they were).
  int GetSelectedSignature(std::u16string& name, std::vector<int>& path, std::u16string& id,
                           int& signature);
  // Selects the item at the position (tree viewport coordinates): -1 when there is none there,
  // else GetSelectedSignature.
  int SelectTreeItemAtCursor(const QPoint& position, std::u16string& name, std::vector<int>& path,
                             std::u16string& id, int& signature);
  // Locks (false) or unlocks (true) the page; unlocking loads the file named in edit 1006 again.
  void EnablePage(bool enable);

  // The form of a signature: text 1012, the targets in 1004 (the target chosen before stays
  // chosen when it is offered), the validation-data note of signature number `signature`; 0 BES,
  // 1 T, 2 X-L, 3 A (the last test that matched), -1 none. `editor` is the signature's position
  // among the top-level items (-1 after a load, nothing selected): 1002 is enabled for a selected
  // signature with validation data whose certificate chains are complete.
  int ShowSignatureForm(int code, int editor, int signature);
  // The form of a countersignature; 1.
  int ShowCountersignatureForm(int code);
  // The targets after box 1031 changed: 1 ticked, 0 not.
  int RefreshTargetForms();

  // The run's pieces.
  void StartXadesT(int mode, const std::u16string& id, int signature);
  void StartXadesXL(int signature);
  // Writes the facade's signed text: 1, or 0 when it was written nowhere.
  int SaveResult();
  // With box 1020 not ticked: the output file when its folder takes its name, else the place
  // chosen in the save dialog (shown in edit 1009); false when the user chose none.
  bool ChooseFittingOutputFile();
  // Tells where the validation-data editor's changes were written.
  void SayValidationDataSaved();

  // What the page holds, for tests.
  int CurrentForm() const { return m_nCurrentForm; }
  int StageFlags() const { return m_nStageFlags; }
  bool StageRunning() const;
  const std::vector<AppendSignatureNode>& Nodes() const { return m_nodes; }
  const SignJob& Job() const { return *m_job; }
  const TsaEntry& Entry() const { return m_tsaEntry; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  // Reads the controls into the page's members.
  void ReadControls();
  // Loads the file loaded last again after a refused one; with none, the run controls are off.
  void ShowLoadedFileAgain();
  // Edit 1009 proposes a file beside the loaded one for the extended signature, unless it holds
  // a name of the user's own.
  void ProposeOutputFile(const std::u16string& path);
  void FillServerList();
  // Ticks box 1019 and shows the credentials of server `index`, or clears them.
  void ShowServerCredentials(int index);
  void EnableCredentials(bool enabled);
  void EnableControls(std::initializer_list<QWidget*> controls, bool enabled);
  // Turns off what a run needs: the forms, the output and server rows, the note, the buttons.
  void DisableRunControls();
  // Empties the targets, the servers, the note and the credentials, and unticks box 1019.
  void ClearRunChoices();
  // Reads the countersignatures of the node (Id, signature number) into its children.
  void AddCountersignatures(const std::u16string& id, AppendSignatureNode& parent, int signature);
  void InsertTreeChildren(QTreeWidgetItem* parentItem, const AppendSignatureNode& node);
  // Reads the node's Id and signing time from its own text.
  void ReadIdentity(AppendSignatureNode& node);
  // The node the path leads to (deepest first), or null.
  const AppendSignatureNode* NodeAt(const std::vector<int>& path) const;
  // A left or right click in the tree.
  void TreeClicked(const QPoint& position);
  // The signer, form and targets of the selected item (GetSelectedSignature's outputs).
  void ShowSelectedForm(const std::u16string& name, const std::vector<int>& path,
                        const std::u16string& id, int signature);
  // Selects the item at the path (deepest first) again and shows its form, with the target form
  // chosen before when it is still offered; nothing when the tree has no such item.
  void SelectAgain(const std::vector<int>& path, const QString& target);
  // The validation-data note over a signature's own validation data (the lists stay unread, and
  // the chains incomplete, when a certificate's names cannot be read), ending, for an archived
  // signature, with how many of its values an archive time stamp covers.
  void ShowValidationDataNote(ValidationDataVerdict verdict,
                              const AnalizeSign::ArchiveCover& archive);
  // The note of the signature shown, in the window's language; nothing when it has no
  // validation data.
  void ShowValidationDataNoteAgain();
  // The note's frame off and empty: the signature shown has no validation data.
  void ClearValidationDataNote();
  // The note says, in line `line` of page text 44, why an archive time stamp leaves the selection
  // only a further archive stamp or nothing; RefuseUnderArchive also offers nothing and turns
  // the sign button off.
  void ShowArchiveNote(size_t line);
  void RefuseUnderArchive(size_t line);
  // Whether the engine refuses a time stamp, validation data or a countersignature on top-level
  // signature n, or on its countersignature of that Id: an archive time stamp of either form
  // covers it or follows it (KZ4XAdES::ArchiveForbidsChange over the loaded document).
  bool ArchiveForbidsChange(int signature, const std::u16string& id);
  // How signature n's values stand to its archive time stamps, judged over the loaded signature
  // file as it is with the files the signature signed found beside it, as verification finds
  // them: a stamp that cannot be judged there covers what lies before it. archived (the form
  // code's archive stamp) marks the signature stamped too; values that cannot be read are not
  // counted.
  AnalizeSign::ArchiveCover ReadArchiveCover(int signature, bool archived);
  void SetFormText(const std::u16string& text);
  void FillCommitmentList();
  void PlaceControls();
  // Sets the frames' and the tree's heights by `delta` pixels.
  void GrowTargetFrames(int delta);
  // The extension and countersignature runs after the common steps.
  void RunExtension(const std::u16string& id, int signature);
  void RunCountersignature(const std::u16string& id, int signature);
  // Starts the first pending stage.
  void StartPendingStage(const std::u16string& id, int signature);
  // Gives the facade a new engine and the signed file.
  void LoadFacade();
  // Writes the history record of the written file.
  void RecordHistory();
  // Shows the running stage (advanced-page text 54 time stamp, 55 validation data) on the status
  // line and makes the sign button stop it; 0 shows the page idle.
  void ShowStage(int statusEntry);
  // Page text 29 with the system's reason: the result cannot be written where the page meant to.
  void SayNotWritten(int cause);
  MessageAnswer Say(int entry, int captionEntry, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok);
  MessageAnswer Say(int entry, const std::u16string& caption, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok);
  MessageAnswer SayText(const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                        MessageButtons buttons = MessageButtons::Ok);
  // After a validation-data stage, and before archiving validation data the signature already
  // holds: tells (as the signing page does) a certificate revoked before the signature's time,
  // which ends the run, or one revoked after it; when the chains or revocation data are
  // incomplete, asks whether to keep them, naming what is missing. Whether the run goes on;
  // *complete tells whether nothing was missing.
  bool KeepValidationData(const SignatureValidationData& data, bool engineMissedRevocation, bool* complete,
                          const AnsweredUnknown& answeredUnknown = {});
  // Before an archive stage: tells why the signature cannot be archived (no validation data and
  // none added on the way, a signed file not beside the signature file) and hands the facade the
  // located signed files. Whether the stage may run.
  bool PrepareArchive(int signature, bool withData, bool addsData);

  PageHost& m_host;
  // The signed files of the signature an archive stage covers (name as its reference writes it,
  // local path), located by PrepareArchive.
  std::vector<std::pair<std::u16string, std::u16string>> m_archivedFiles;

  int m_bAuthorisation = 0;
  std::u16string m_strLogin;
  std::u16string m_strPassword;
  std::u16string m_strTargetForm;
  std::shared_ptr<SignJob> m_job;
  TsaEntry m_tsaEntry;
  int m_nCurrentForm = -1;
  int m_nStageFlags = 0;
  std::u16string m_strServer;
  std::u16string m_strSignedFile;
  // The file the tree and the forms show (the last one loaded), and the typed text answered last.
  std::u16string m_strLoadedFile;
  std::u16string m_strAnsweredFile;
  int m_bChangeSuppressed = 0;
  // The source file is replaced only when the user ticks box 1020.
  int m_bReplaceSource = 0;
  std::u16string m_strOutputFile;
  // The output name edit 1009 proposed last.
  std::u16string m_strProposedOutput;
  int m_bLoading = 0;
  bool m_bCountersignatureShown = false;
  // The signature shown holds validation data, so an archive stamp alone may be added.
  bool m_bArchiveTakeable = false;
  // The line of page text 44 the note shows (0: none).
  size_t m_nArchiveNoteLine = 0;
  std::u16string m_strCountersignatureSuffix;
  std::vector<AppendSignatureNode> m_nodes;
  AnalizeSign m_analysis;
  int m_nAppliedLanguage = -1;
  // What the validation-data note tells, while it tells something: the note is made again in
  // the window's language.
  struct NoteFindings {
    ValidationDataVerdict verdict;
    AnalizeSign::ArchiveCover archive;
  };
  std::optional<NoteFindings> m_noteFindings;
  int m_nStageStatus = 0;  // the status line's advanced-page text while a stage runs, else 0
  // The path the save wrote last (the destination, or the save dialog's choice).
  std::u16string m_strWrittenFile;
  // Declared after the job and the entry it points the job at, and reset first.
  std::unique_ptr<SignStageRunner> m_runner;

  QFrame* m_frameFile = nullptr;              // 1016
  QLabel* m_labelFile = nullptr;              // 1070
  QLineEdit* m_editFile = nullptr;            // 1006
  QPushButton* m_buttonBrowseFile = nullptr;  // 1007
  QFrame* m_frameOutput = nullptr;            // 1048
  QLabel* m_labelOutput = nullptr;            // 1071
  QCheckBox* m_checkReplace = nullptr;        // 1020
  QLineEdit* m_editOutput = nullptr;          // 1009
  QPushButton* m_buttonBrowseOutput = nullptr;  // 1010
  QFrame* m_frameForm = nullptr;              // 1011
  QLabel* m_labelForm = nullptr;              // 1075
  QLabel* m_textSigner = nullptr;             // 1015
  QLabel* m_textForm = nullptr;               // 1012
  QFrame* m_frameTree = nullptr;              // 1036
  QLabel* m_labelTree = nullptr;              // 1076
  QTreeWidget* m_tree = nullptr;              // 1078
  QFrame* m_frameTarget = nullptr;            // 1034
  QLabel* m_labelTarget = nullptr;            // 1072
  QComboBox* m_listTargets = nullptr;         // 1004
  QCheckBox* m_checkCountersign = nullptr;    // 1031
  QLabel* m_labelCommitment = nullptr;        // 1017
  QComboBox* m_listCommitment = nullptr;      // 1005
  QFrame* m_frameServer = nullptr;            // 1027
  QLabel* m_labelServer = nullptr;            // 1073
  QComboBox* m_listServers = nullptr;         // 1008
  QCheckBox* m_checkAuthorisation = nullptr;  // 1019
  QLabel* m_labelLogin = nullptr;             // 1028
  QLineEdit* m_editLogin = nullptr;           // 1013
  QLabel* m_labelPassword = nullptr;          // 1032
  QLineEdit* m_editPassword = nullptr;        // 1014
  QPushButton* m_buttonEditServers = nullptr;  // 1001
  QFrame* m_frameData = nullptr;              // 1033
  QLabel* m_labelData = nullptr;              // 1074
  QLabel* m_textDataNote = nullptr;           // 1035
  QPushButton* m_buttonEditor = nullptr;      // 1002
  QPushButton* m_buttonSign = nullptr;        // 1000
  QLabel* m_labelStage = nullptr;
};
