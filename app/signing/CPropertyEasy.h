// The simple signing page, the first page of the signing section: one file signed with one XAdES
// signature, into a new signature file or added to an existing one. The document kind decides
// the form (any file with an optional commitment type and time stamp, contract or invoice, tax
// declaration, official decision, normative act). The page shows the signing certificate and the
// time-stamp server with its credentials. Pressing "Sign" runs one signing request: the basic
// signature is made on the user-interface thread, the time-stamp and validation-data stages run
// on workers of the page's SignJob, and the signature document is saved and recorded in the
// history at the end.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CertDescription.h"
#include "KorvandelPage.h"
#include "MessageRequest.h"
#include "SignStage.h"
#include "TsaEntry.h"

class AnalizeSign;

class PageHost;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimerEvent;
class Sign;
struct SignJob;

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kEasyFileLabel = "fileLabel";                    // 1049
inline constexpr const char* kEasyFile = "fileToSign";                        // 1006
inline constexpr const char* kEasyBrowseFile = "browseFileToSign";            // 1007
inline constexpr const char* kEasyShowDocument = "showDocument";              // 1009
inline constexpr const char* kEasySignatureLabel = "signatureFileLabel";      // 1050
inline constexpr const char* kEasySignatureFile = "signatureFile";            // 1005
inline constexpr const char* kEasyBrowseSignature = "browseSignatureFile";    // 1008
inline constexpr const char* kEasyAddToFile = "addToSignatureFile";           // 1020
inline constexpr const char* kEasyShowSignature = "showSignature";            // 1010
inline constexpr const char* kEasyKindHeading = "documentKindHeading";        // 1065
inline constexpr const char* kEasyKindHint = "documentKindHint";              // 1052
inline constexpr const char* kEasyCommitment = "commitmentType";              // 1021
inline constexpr const char* kEasyTimeStamp = "timeStampForAnyFile";          // 1036
inline constexpr const char* kEasyTsaHeading = "timeStampHeading";            // 1027
inline constexpr const char* kEasyTsaFrame = "timeStampFrame";                // 1067
inline constexpr const char* kEasyTsaList = "timeStampServers";               // 1014
inline constexpr const char* kEasyAuthorisation = "serverNeedsAuthorisation"; // 1019
inline constexpr const char* kEasyLoginLabel = "loginLabel";                  // 1028
inline constexpr const char* kEasyLogin = "login";                            // 1015
inline constexpr const char* kEasyPasswordLabel = "passwordLabel";            // 1032
inline constexpr const char* kEasyPassword = "password";                      // 1016
inline constexpr const char* kEasyCertificateHeading = "certificateHeading";  // 1053
inline constexpr const char* kEasySubjectCaption = "subjectCaption";          // 1054
inline constexpr const char* kEasySubject = "subjectName";                    // 1011
inline constexpr const char* kEasyIssuerCaption = "issuerCaption";            // 1055
inline constexpr const char* kEasyIssuer = "issuerName";                      // 1012
inline constexpr const char* kEasyValidity = "validityLine";                  // 1056
inline constexpr const char* kEasyChange = "changeCertificate";               // 1003
inline constexpr const char* kEasyShow = "showCertificate";                   // 1002
inline constexpr const char* kEasySign = "sign";                              // 1000
inline constexpr const char* kEasyAdvanced = "advancedView";                  // 1018
// While a stage runs: what the page waits for (under the sign button, which then stops it).
inline constexpr const char* kEasyStageStatus = "stageStatus";
// The kind radios are "documentKind0" to "documentKind4" (1022 to 1026); the commitment radios
// "commitment0" to "commitment5" in group order (1029, 1030, 1031, 1034, 1033, 1035).
inline constexpr const char* kEasyKindPrefix = "documentKind";
inline constexpr const char* kEasyCommitmentPrefix = "commitment";

inline constexpr int kDocumentKindCount = 5;
inline constexpr int kCommitmentChoiceCount = 6;

// The commitment code of each radio by group index (proof of approval, creation, origin,
// receipt, delivery, sender).
inline constexpr std::array<int, kCommitmentChoiceCount> kCommitmentCodeOfChoice = {5, 6, 1, 2, 3, 4};

// The part of a path after its last "/" or "\" (all of it when it has neither).
std::u16string FileNameOfPath(const std::u16string& path);

class CPropertyEasy final : public KorvandelPage {
 public:
  CPropertyEasy(PageHost& host, QWidget* parent);
  // Stops the timer and joins a running stage worker before the job and entry go.
  ~CPropertyEasy() override;

  void SetLanguageTexts() override;
  void OpenFromShell(int mode, const std::u16string& path) override;
  // Makes the certificate the page's signing certificate.
  void ApplyCertificate(const std::vector<uint8_t>& der, const CertDescription& description);

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton9();        // advanced view
  void OnBnClickedButton6();        // choose the file to sign
  void OnBnClickedButton7();        // choose the signature file
  void OnBnClickedButton1();        // sign
  void OnBnClickedButton4();        // change the certificate
  void OnBnClickedButton3();        // show the certificate
  void OnBnClickedShowDocument();   // open the file to sign
  void OnChangeFile();              // the file text changed
  // Box 1020 ticked (or the file changed while it is) and the signature field names no file:
  // the signature file proposed for the file goes there when it exists.
  void ShowExistingSignatureFile();
  void OnBnClickedRadio1();         // document kind
  void OnBnClickedCheck1();         // server needs authorisation
  void OnCbnSelchangeCombo6();      // server choice
  void OnBnClickedCommitment();     // commitment type on or off
  void OnBnClickedTimeStamp();      // time stamp for any file on or off
  void OnShowWindow();
  // A stage of the request was collected: step 1 time stamp then validation data, 2 time stamp
  // then save, 3 validation data then save.
  void OnTimer(int step, SignStageOutcome outcome);

  // The request's pieces.
  void SignTaxDeclaration();
  // Prepares the job for a time-stamp stage over the local signature and starts it; false when
  // no worker could be started (the page has then said so and is idle).
  bool StartTimeStampStage(Sign& local, int step);
  // Checks the validation data of signature number `signature` of the signed text (the one just
  // made): true when the certificate chains and their revocation data are complete (a
  // certificate revoked after the signature's time is told), or when the user, asked with what is
  // missing named, keeps them; false, told why, when a certificate was revoked before it.
  bool CheckValidationData(const std::u16string& signedText, int signature);
  // Whether the last CheckValidationData refused the data (a certificate revoked before the
  // signature's time), its own box having said that nothing was saved.
  bool m_validationDataRefused = false;
  // Writes the signature file: 1 done, 0 not written (the user was told).
  int SaveSignature(const std::u16string& signedText);
  void FinishRequest();
  void EnableControls(bool on);

  // What the page holds, for tests.
  int DocumentKind() const { return m_nDocumentKind; }
  int CommitmentCode() const;
  const std::u16string& FileAddress() const { return m_strFileAddress; }
  const std::u16string& FileName() const { return m_strFileName; }
  const std::vector<uint8_t>& CertificateDer() const { return m_certDer; }
  bool StageRunning() const;
  // The job the page shares with its workers.
  const SignJob& Job() const { return *m_job; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  // Reads the controls into the page's state.
  void ReadControls();
  void FillServerList();
  // Ticks box 1019 and shows the server's credentials, or clears both, for list index `index`.
  void ShowServerCredentials(int index);
  void EnableCredentials(bool enabled);
  void ShowTimeStampGroup(bool shown);
  void ShowKindHint();
  void EnableSignButton();
  void ShowValidityLine();
  void PlaceControls();
  // Tab follows the page from top to bottom (file, signature file, kind, server, Sign).
  void PlaceTabOrder();
  void ApplyDefaultCertificate();
  // Without a default certificate: the only certificate of "MY" that can sign, when there is
  // exactly one, becomes the page's.
  void ApplyOnlySigningCertificate();
  // Shows the running stage (advanced-page text 54 time stamp, 55 validation data) on the status
  // line and makes the sign button stop it; 0 shows the page idle.
  void ShowStage(int statusEntry);
  // Box 1020 ticked and the signature field naming no file: asks for the signature file to add
  // to and shows it in the field. False when the user cancelled.
  bool AskSignatureFileToAddTo();
  // The steps of the sign button after the checks.
  void SignRequest(bool addToFile, const std::u16string& signatureFile);
  // Ends a stage chain: navigation and controls back on.
  void BackToIdle();
  // A message box of the page (owned by the page).
  MessageAnswer Say(int entry, int captionEntry, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok);
  MessageAnswer SayText(const std::u16string& text, int captionEntry, MessageIcon icon,
                        MessageButtons buttons = MessageButtons::Ok);
  // The file cannot be added to the signature (the first line of its entry).
  void SayNotAdded();
  // A tax declaration that opens as XML but that the reader refuses (analysis: the load that
  // refused it) is told with the reader's reason and what to do, and true is answered: it must
  // not be signed by reference instead. False for a file that is no XML document.
  bool SayRefusedXml(AnalizeSign& analysis);
  // The same for the reader's (or the decoder's) reason given.
  bool SayRefusedXml(const std::u16string& readerReason);
  // Saves the signed text and, when that worked, finishes the request.
  void SaveAndFinish(const std::u16string& signedText);
  // Tells that the request ended without signing the file.
  void SayNotSigned();
  // Tells that the document path names a folder, not a file.
  void SayFolderNamed();
  // Tells that the signature file cannot be written under that path (the system's words on
  // `cause` follow).
  void SayNotSaved(int cause);
  // Before anything is signed or asked of a server: a signature file whose name the folder's file
  // system does not take is told, and the user chooses another, in the signed file's folder
  // under a name that fits. False when the user cancelled (nothing is signed).
  bool ChooseFittingSignatureFile(std::u16string& signatureFile);
  // The place the user chose in a save chooser for the signature file, because the field's could
  // not take it; empty otherwise. The last word of the request names it.
  std::u16string m_strWrittenElsewhere;

  PageHost& m_host;

  // Page state exchanged with the controls.
  int m_nDocumentKind = 0;
  int m_nCommitment = 0;
  int m_bAuthorisation = 0;
  int m_nServerIndex = -1;
  std::u16string m_strLogin;
  std::u16string m_strPassword;
  std::u16string m_strFileText;
  std::u16string m_strSignatureFile;

  std::vector<uint8_t> m_certDer;
  CertDescription m_description;
  std::u16string m_strValidFrom;
  std::u16string m_strValidTo;
  std::u16string m_strFileAddress;
  std::u16string m_strFileName;
  std::u16string m_strSigned;
  std::u16string m_strThumbprint;  // the signing thumbprint of the running request
  int m_nAppliedLanguage = -1;
  int m_nStageStatus = 0;  // the status line's advanced-page text while a stage runs, else 0

  std::shared_ptr<SignJob> m_job;
  TsaEntry m_tsaEntry;
  // Declared after the entry it points the job at, and reset first in the destructor.
  std::unique_ptr<SignStageRunner> m_runner;

  QLabel* m_labelFile = nullptr;              // 1049
  QLineEdit* m_editFile = nullptr;            // 1006
  QPushButton* m_buttonBrowseFile = nullptr;  // 1007
  QPushButton* m_buttonShowDocument = nullptr;  // 1009
  QLabel* m_labelSignature = nullptr;         // 1050
  QLineEdit* m_editSignature = nullptr;       // 1005
  QPushButton* m_buttonBrowseSignature = nullptr;  // 1008
  QCheckBox* m_checkAddToFile = nullptr;      // 1020
  QPushButton* m_buttonShowSignature = nullptr;  // 1010
  QLabel* m_labelKind = nullptr;              // 1065
  QFrame* m_frameKind = nullptr;              // 1051
  std::array<QRadioButton*, kDocumentKindCount> m_radioKinds{};  // 1022 to 1026
  QButtonGroup* m_kindGroup = nullptr;
  QLabel* m_labelHint = nullptr;              // 1052
  QCheckBox* m_checkCommitment = nullptr;     // 1021
  QFrame* m_frameCommitment = nullptr;        // 1057
  std::array<QRadioButton*, kCommitmentChoiceCount> m_radioCommitments{};  // 1029 ... 1035
  QButtonGroup* m_commitmentGroup = nullptr;
  QCheckBox* m_checkTimeStamp = nullptr;      // 1036
  QLabel* m_labelTsa = nullptr;               // 1027
  QFrame* m_frameTsa = nullptr;               // 1067
  QComboBox* m_listTsa = nullptr;             // 1014
  QCheckBox* m_checkAuthorisation = nullptr;  // 1019
  QLabel* m_labelLogin = nullptr;             // 1028
  QLineEdit* m_editLogin = nullptr;           // 1015
  QLabel* m_labelPassword = nullptr;          // 1032
  QLineEdit* m_editPassword = nullptr;        // 1016
  QLabel* m_labelCertificate = nullptr;       // 1053
  QFrame* m_frameCertificate = nullptr;       // 1066
  QLabel* m_labelSubjectCaption = nullptr;    // 1054
  QLabel* m_labelSubject = nullptr;           // 1011
  QLabel* m_labelIssuerCaption = nullptr;     // 1055
  QLabel* m_labelIssuer = nullptr;            // 1012
  QLabel* m_labelValidity = nullptr;          // 1056
  QLabel* m_marker = nullptr;                 // 1013
  QPushButton* m_buttonChange = nullptr;      // 1003
  QPushButton* m_buttonShow = nullptr;        // 1002
  QPushButton* m_buttonSign = nullptr;        // 1000
  QPushButton* m_buttonAdvanced = nullptr;    // 1018
  QLabel* m_labelStage = nullptr;
};
