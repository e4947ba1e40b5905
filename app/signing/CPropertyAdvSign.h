// The advanced signing page: a list of files signed with one XAdES signature. Per file the user
// chooses how it enters the signature (by reference, as the XML document the signature is
// written into, or as an XML document embedded whole); the page offers the signature form
// (XAdES-BES, XAdES-T, XAdES-T + XAdES-X-L, XAdES-X-L), the commitment type, an optional EPES
// policy, the time-stamp server with its credentials, the signing certificate and the signature
// file, to which the new signature may be added. Pressing "Sign" checks the request and runs it
// on workers of the page's SignJob (the signature, then the time stamp and the validation data
// as the form asks), saves the signature file and records the signing in the history; during a
// run the same button asks the run to stop.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AdvSignRequest.h"
#include "CertDescription.h"
#include "KorvandelPage.h"
#include "MessageRequest.h"
#include "SignStage.h"
#include "TsaEntry.h"

class CEditList;
class PageHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct SignJob;

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kAdvFileListLabel = "fileListLabel";          // 1081
inline constexpr const char* kAdvFileList = "fileList";                    // 1001
inline constexpr const char* kAdvShowDocument = "showDocument";            // 1002
inline constexpr const char* kAdvAddFile = "addFile";                      // 1000
inline constexpr const char* kAdvRemoveFile = "removeFile";                // 1003
inline constexpr const char* kAdvSignatureLabel = "signatureLabel";        // 1037
inline constexpr const char* kAdvSignatureFile = "signatureFile";          // 1005
inline constexpr const char* kAdvBrowseSignature = "browseSignatureFile";  // 1008
inline constexpr const char* kAdvAddToFile = "addToSignatureFile";         // 1021
inline constexpr const char* kAdvFormLabel = "formLabel";                  // 1038
inline constexpr const char* kAdvForm = "signatureForm";                   // 1004
inline constexpr const char* kAdvCommitmentLabel = "commitmentLabel";      // 1045
inline constexpr const char* kAdvCommitment = "commitmentType";            // 1012
inline constexpr const char* kAdvEpes = "epes";                            // 1031
inline constexpr const char* kAdvImplied = "impliedPolicy";                // 1022
inline constexpr const char* kAdvIndicated = "indicatedPolicy";            // 1023
inline constexpr const char* kAdvOidLabel = "oidLabel";                    // 1094
inline constexpr const char* kAdvOid = "policyOid";                        // 1017
inline constexpr const char* kAdvUrlLabel = "urlLabel";                    // 1097
inline constexpr const char* kAdvUrl = "policyUrl";                        // 1025
inline constexpr const char* kAdvDescriptionLabel = "descriptionLabel";    // 1096
inline constexpr const char* kAdvDescription = "policyDescription";        // 1024
inline constexpr const char* kAdvCertificateHeading = "certificateHeading";  // 1082
inline constexpr const char* kAdvSubjectCaption = "subjectCaption";        // 1041
inline constexpr const char* kAdvSubject = "subjectName";                  // 1015
inline constexpr const char* kAdvIssuerCaption = "issuerCaption";          // 1042
inline constexpr const char* kAdvIssuer = "issuerName";                    // 1016
inline constexpr const char* kAdvValidity = "validityLine";                // 1043
inline constexpr const char* kAdvChange = "changeCertificate";             // 1007
inline constexpr const char* kAdvShow = "showCertificate";                 // 1006
inline constexpr const char* kAdvTsaHeading = "timeStampHeading";          // 1083
inline constexpr const char* kAdvTsaList = "timeStampServers";             // 1010
inline constexpr const char* kAdvAuthorisation = "serverNeedsAuthorisation";  // 1019
inline constexpr const char* kAdvLoginLabel = "loginLabel";                // 1028
inline constexpr const char* kAdvLogin = "login";                          // 1013
inline constexpr const char* kAdvPasswordLabel = "passwordLabel";          // 1032
inline constexpr const char* kAdvPassword = "password";                    // 1014
inline constexpr const char* kAdvSimpleView = "simpleView";                // 1018
inline constexpr const char* kAdvSign = "sign";                            // 1011
inline constexpr const char* kAdvStatus = "runStatus";                     // 1046

// How a listed file enters the signature; the value is the page text that names the mode.
enum class RowMode : int {
  File = 33,         // referenced by its address under its file name
  Enveloping = 34,   // the XML document the signature is written into (one row at most)
  Xml = 35,          // an XML document embedded whole
};

// Signature forms by index of the form list.
enum class SignatureForm : int { Bes = 0, T = 1, TAndXL = 2, XL = 3 };

// The steps of a run, as the stage protocol collects them: the signature, the time stamp, the
// validation data.
inline constexpr int kAdvSignStep = 1;
inline constexpr int kAdvTimeStampStep = 2;
inline constexpr int kAdvValidationDataStep = 3;

class CPropertyAdvSign final : public KorvandelPage {
 public:
  CPropertyAdvSign(PageHost& host, QWidget* parent);
  // Stops a running worker and joins it before the job, the request and the entry go.
  ~CPropertyAdvSign() override;

  void SetLanguageTexts() override;
  // Makes the certificate the page's signing certificate.
  void ApplyCertificate(const std::vector<uint8_t>& der, const CertDescription& description);

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton1();   // add a file
  void OnBnClickedButton3();   // open the selected file
  void OnBnClickedButton4();   // remove the selected row
  void OnBnClickedButton7();   // choose the signature file
  void OnBnClickedButton6();   // change the certificate
  void OnBnClickedButton14();  // show the certificate
  void OnBnClickedButton9();   // simple view
  void OnCbnSelchangeCombo3(); // server choice
  void OnBnClickedCheck1();    // server needs authorisation
  void OnBnClickedCheck6();    // add to the signature file
  void OnBnClickedPolicy();    // EPES box or policy radio
  void OnBnClickedButton10();  // sign, or stop the run
  void OnShowWindow();
  // A stage of the run was collected.
  void OnTimer(int step, SignStageOutcome outcome);

  // The run's pieces.
  bool StartTimeStampStage();
  bool StartValidationDataStage();
  void SaveToHistory();
  void SetRunState(bool idle);

  // Appends a row for the file, as the add button does after the open dialog.
  void AddFile(const std::u16string& path);
  // Sets the row's mode, as a choice in the row's drop-down does.
  void SetRowMode(int row, RowMode mode);

  // What the page holds, for tests.
  int RowCount() const;
  RowMode ModeOfRow(int row) const;
  // The modes the row's drop-down offers, in order.
  std::vector<RowMode> OfferedModes(int row) const;
  bool Running() const { return m_bRunning; }
  // The step whose worker runs, 0 when none.
  int RunningStep() const;
  const std::vector<uint8_t>& CertificateDer() const { return m_certDer; }
  const AdvSignRequest& Request() const { return m_request; }
  const SignJob& Job() const { return *m_job; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void FillServerList();
  // Ticks box 1019 and shows the server's credentials, or clears both, for list index `index`.
  void ShowServerCredentials(int index);
  void EnableCredentials(bool enabled);
  void EnablePolicyFields();
  void ShowValidityLine();
  void PlaceLabels();
  void ApplyDefaultCertificate();
  // Registers the row's drop-down with the modes its file may take, in the current language.
  void OfferModes(int row);
  QString ModeText(RowMode mode) const;
  // Box 1021 ticked (or the first file added while it is) and the signature field naming no
  // file: the signature file proposed for the first file goes there when it exists.
  void ShowExistingSignatureFile();
  // Box 1021 ticked and the signature field naming no file: asks for the signature file to add
  // to and shows it in the field. False when the user cancelled.
  bool AskSignatureFileToAddTo();
  // The checks of the sign button and the start of the run.
  void StartRun();
  // After the validation-data stage: tells a certificate revoked before the signature's time
  // (then false: nothing is saved) or after it, and validation data the engine left without a
  // revocation value, as the simple page tells them.
  bool ValidationDataMayBeSaved();
  // Saves the signed text (edit 1005, else the save dialog) and records the history when a file
  // was written.
  void SaveSignature();
  // Tells that the signature file cannot be written there (the system's words on `cause`
  // follow).
  void SayNotSaved(int cause);
  // The local path of the list's first file: the signature file is proposed in its folder.
  std::u16string FirstSignedFile() const;
  // The confirmation of a written signature: the file written and every document it signs,
  // each with its row's mode.
  std::u16string SavedConfirmation() const;
  // Before anything is signed or asked of a server: a signature file whose name the folder does
  // not take is told, and the user chooses another (the field then names it). False when the
  // user cancelled.
  bool ChooseFittingSignatureFile(std::u16string& signaturePath);
  // Ends the run: navigation back on, the page idle.
  void EndRun();
  // A box of the page (owned by the page), with advanced-page texts; -1 for an empty caption.
  MessageAnswer Say(int entry, int captionEntry, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok);
  MessageAnswer Say(const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok);

  PageHost& m_host;

  std::vector<uint8_t> m_certDer;
  CertDescription m_description;
  std::u16string m_strValidFrom;
  std::u16string m_strValidTo;
  int m_nAppliedLanguage = -1;
  bool m_bRunning = false;

  std::shared_ptr<SignJob> m_job;
  AdvSignRequest m_request;
  TsaEntry m_tsaEntry;
  // Declared after what it points the job at, and reset first in the destructor.
  std::unique_ptr<SignStageRunner> m_runner;
  int m_nRunningStep = 0;

  QLabel* m_labelFileList = nullptr;          // 1081
  CEditList* m_list = nullptr;                // 1001
  QPushButton* m_buttonShowDocument = nullptr;  // 1002
  QPushButton* m_buttonAddFile = nullptr;     // 1000
  QPushButton* m_buttonRemoveFile = nullptr;  // 1003
  QLabel* m_labelSignature = nullptr;         // 1037
  QLineEdit* m_editSignature = nullptr;       // 1005
  QPushButton* m_buttonBrowseSignature = nullptr;  // 1008
  QCheckBox* m_checkAddToFile = nullptr;      // 1021
  QLabel* m_labelForm = nullptr;              // 1038
  QComboBox* m_comboForm = nullptr;           // 1004
  QLabel* m_labelCommitment = nullptr;        // 1045
  QComboBox* m_comboCommitment = nullptr;     // 1012
  QCheckBox* m_checkEpes = nullptr;           // 1031
  QRadioButton* m_radioImplied = nullptr;     // 1022
  QRadioButton* m_radioIndicated = nullptr;   // 1023
  QLabel* m_labelOid = nullptr;               // 1094
  QLineEdit* m_editOid = nullptr;             // 1017
  QLabel* m_labelUrl = nullptr;               // 1097
  QLineEdit* m_editUrl = nullptr;             // 1025
  QLabel* m_labelDescription = nullptr;       // 1096
  QLineEdit* m_editDescription = nullptr;     // 1024
  QLabel* m_labelCertificate = nullptr;       // 1082
  QLabel* m_labelSubjectCaption = nullptr;    // 1041
  QLabel* m_labelSubject = nullptr;           // 1015
  QLabel* m_labelIssuerCaption = nullptr;     // 1042
  QLabel* m_labelIssuer = nullptr;            // 1016
  QLabel* m_labelValidity = nullptr;          // 1043
  QLabel* m_marker = nullptr;                 // 1020
  QPushButton* m_buttonChange = nullptr;      // 1007
  QPushButton* m_buttonShow = nullptr;        // 1006
  QLabel* m_labelTsa = nullptr;               // 1083
  QComboBox* m_comboTsa = nullptr;            // 1010
  QCheckBox* m_checkAuthorisation = nullptr;  // 1019
  QLabel* m_labelLogin = nullptr;             // 1028
  QLineEdit* m_editLogin = nullptr;           // 1013
  QLabel* m_labelPassword = nullptr;          // 1032
  QLineEdit* m_editPassword = nullptr;        // 1014
  QPushButton* m_buttonSimpleView = nullptr;  // 1018
  QPushButton* m_buttonSign = nullptr;        // 1011
  QLabel* m_labelStatus = nullptr;            // 1046
};
