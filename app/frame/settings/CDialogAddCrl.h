// The dialog in which the user creates or changes one CRL or OCSP server entry of the
// verification settings page: the issuer certificate (from a file or from the "MY", "CA" and
// "ROOT" stores), the address, and for OCSP entries the lock flag. OK refuses an entry that
// duplicates a row of the caller's lists; Test tries the server in a worker thread (a CRL entry
// downloads the CRL and installs it when the issuer signed it, an OCSP entry asks the responder
// about the issuer certificate), and closing the dialog stops and joins that worker.
//
// The caller sets m_strTitle, m_nKind, the four list pointers and m_nEditedRow, runs the dialog
// (exec) and after OK reads m_strIssuerName, m_strAddress, m_strIssuerSha1 and m_nLock.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MessageRequest.h"
#include "MyCertificate.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ServerTestRun;

// Object names of the controls, for tests that drive the dialog.
inline constexpr const char* kAddCrlIssuerCaption = "issuerNameCaption";    // 1084
inline constexpr const char* kAddCrlIssuerName = "issuerName";              // 1012
inline constexpr const char* kAddCrlAddressCaption = "addressCaption";      // 1011
inline constexpr const char* kAddCrlAddress = "serverAddress";              // 1006
inline constexpr const char* kAddCrlTest = "testServer";                    // 1002
inline constexpr const char* kAddCrlLock = "lockAddress";                   // 1019
inline constexpr const char* kAddCrlFromFile = "issuerFromFile";            // 1000
inline constexpr const char* kAddCrlFromFileCaption = "issuerFromFileCaption";    // 1016
inline constexpr const char* kAddCrlFromStores = "issuerFromStores";        // 1001
inline constexpr const char* kAddCrlFromStoresCaption = "issuerFromStoresCaption";  // 1020
inline constexpr const char* kAddCrlOk = "okButton";                        // 1
inline constexpr const char* kAddCrlCancel = "cancelButton";                // 2
inline constexpr const char* kAddCrlProgress = "testProgress";  // shown while a test runs

// Entry kinds (m_nKind).
inline constexpr int kAddCrlKindCrl = 0;
inline constexpr int kAddCrlKindOcsp = 1;

class CDialogAddCrl final : public QDialog {
 public:
  explicit CDialogAddCrl(QWidget* parent = nullptr);
  // Stops and joins a running test.
  ~CDialogAddCrl() override;

  // Runs OnInitDialog first.
  int exec() override;
  void open() override;

  // Title, the edited row's values, the lock box hidden for CRL entries.
  void OnInitDialog();
  // The handlers, under the names the program log gives them.
  void OnBnClickedButton1();  // issuer certificate from a file
  void OnBnClickedButton2();  // issuer certificate from the stores
  void OnBnClickedButton3();  // test the server (starts the worker)
  void OnBnClickedOk();       // validate and close with OK
  void OnBnClickedCancel();   // close without result

  // True while a test's worker runs.
  bool TestRunning() const;

  // Inputs, set by the caller before the dialog runs.
  std::u16string m_strTitle;
  int m_nKind = kAddCrlKindCrl;
  const std::vector<std::u16string>* m_pIssuers = nullptr;
  const std::vector<std::u16string>* m_pUrls = nullptr;
  const std::vector<std::u16string>* m_pSha1 = nullptr;
  const std::vector<int>* m_pLocks = nullptr;
  int m_nEditedRow = -1;

  // Outputs after OK (also the edited row's values after OnInitDialog).
  std::u16string m_strIssuerName;  // short subject name of the issuer certificate
  std::u16string m_strAddress;     // at most 260 characters
  std::u16string m_strIssuerSha1;  // 40 upper-case hexadecimal digits
  int m_nLock = 0;

  const MyCertificate& HeldCertificate() const { return m_cert; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing ends here: a running test is stopped and joined first.
  void done(int result) override;

 private:
  void SetLanguageTexts();
  // Control values into the fields.
  void ReadControls();
  // Rows of the caller's lists (the shortest of the four; none without lists).
  size_t RowCount() const;
  // Thumbprint, issuer name and label 1012 from the held certificate.
  void TakeHeldCertificate();
  // Thumbprint, issuer name and label 1012 emptied.
  void DropIssuer();
  // The row of the caller's lists the entry duplicates, or -1.
  int DuplicateRow() const;
  // Holds the issuer certificate for a test: the picked one, else the one the thumbprint finds.
  bool HoldIssuerForTest();
  void StartTest();
  // Shows the test's message once its worker has finished.
  void ShowTestResult(bool passed);
  void StopTest();
  // A message box over the dialog.
  void ShowMessage(const std::u16string& text, std::u16string_view caption, MessageIcon icon);

  MyCertificate m_cert;
  int m_nAppliedLanguage = -1;
  std::unique_ptr<ServerTestRun> m_test;

  QLabel* m_labelIssuerCaption = nullptr;
  QLabel* m_labelIssuerName = nullptr;
  QLabel* m_labelAddressCaption = nullptr;
  QLineEdit* m_editAddress = nullptr;
  QPushButton* m_buttonTest = nullptr;
  QCheckBox* m_checkLock = nullptr;
  QPushButton* m_buttonFromFile = nullptr;
  QLabel* m_labelFromFileCaption = nullptr;
  QPushButton* m_buttonFromStores = nullptr;
  QLabel* m_labelFromStoresCaption = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_buttonOk = nullptr;
  QPushButton* m_buttonCancel = nullptr;
};
