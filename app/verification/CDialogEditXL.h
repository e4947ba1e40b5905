// The editor of a signature's X-L validation data: one row per certificate with the state of its
// CRL and OCSP response, plus rows for revocation values that belong to no certificate. The item
// dialogs add, replace or empty entries of the analysis object's lists; Save replaces the
// document's CertificateValues and RevocationValues by values built from those lists, with Ids
// the document does not use yet.
//
// The caller constructs the dialog, sets the analysis object (loaded with the signature
// document) with SetAnalysis and runs exec(). QDialog::Accepted: the analysis object's document
// (AnalizeSign::GetSign) holds the new validation data and may be written. QDialog::Rejected:
// write nothing (the analysis object's lists may have changed, and after a Save that failed in
// the engine, which the dialog reports, its document may have lost its validation data).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class AnalizeSign;
class QGroupBox;
class QPushButton;
class QShowEvent;
class QTreeWidget;

// Object names of the controls, for tests that drive the dialog.
inline constexpr const char* kEditXLGroup = "validationDataGroup";      // 1084
inline constexpr const char* kEditXLList = "validationDataList";        // 1001
inline constexpr const char* kEditXLAdd = "addButton";                  // 1000
inline constexpr const char* kEditXLEditCertificate = "editCertificateButton";  // 1004
inline constexpr const char* kEditXLEditCrl = "editCrlButton";          // 1006
inline constexpr const char* kEditXLEditOcsp = "editOcspButton";        // 1007
inline constexpr const char* kEditXLDelete = "deleteButton";            // 1005
inline constexpr const char* kEditXLSave = "saveButton";                // 4
inline constexpr const char* kEditXLCancel = "cancelButton";            // 2

// Columns of the list.
inline constexpr int kEditXLColumnSubject = 0;
inline constexpr int kEditXLColumnIssuer = 1;
inline constexpr int kEditXLColumnRole = 2;
inline constexpr int kEditXLColumnCrl = 3;
inline constexpr int kEditXLColumnOcsp = 4;

class CDialogEditXL final : public QDialog {
 public:
  explicit CDialogEditXL(QWidget* parent = nullptr);
  ~CDialogEditXL() override;

  // The analysis object whose lists and document the dialog edits (borrowed; set before exec).
  void SetAnalysis(AnalizeSign* analysis) { m_pAnalizeSign = analysis; }
  AnalizeSign* Analysis() const { return m_pAnalizeSign; }

  // Runs OnInitDialog first; Accepted after Save, Rejected after Cancel.
  int exec() override;
  void open() override;

  // Columns, the validation data read from the analysis object, the rows.
  void OnInitDialog();
  // The handlers, under the names the program log gives them.
  void OnBnClickedButton1();   // add a certificate
  void OnBnClickedButton5();   // edit the selected row's certificate
  void OnBnClickedButton14();  // edit the selected row's CRL
  void OnBnClickedButton15();  // edit the selected row's OCSP response
  void OnBnClickedButton13();  // empty the selected row's data
  void OnBnClickedCancel3();   // save the validation data into the document and close
  void OnBnClickedCancel();    // close without saving

  // Orders the lists again and rebuilds the rows from them.
  void FillList();

  // For each row, the position of its CRL / OCSP entry in the analysis object's list, or -1.
  const std::vector<int>& CrlMap() const { return m_crlMap; }
  const std::vector<int>& OcspMap() const { return m_ocspMap; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetLanguageTexts();
  // The selected row; -1 after telling the user that no row is selected.
  int SelectedRow();
  // Asks before the data of row `row` are deleted, saying so when its CRL stays because another
  // row's certificate needs it too; whether to delete them.
  bool ConfirmRowDeletion(size_t row);
  // Whether another row holds the same CRL as row `row`.
  bool CrlSharedWithAnotherRow(size_t row) const;
  // Tells the user why the engine could not change the document.
  void ShowSaveFailure();

  int m_nAppliedLanguage = -1;
  AnalizeSign* m_pAnalizeSign = nullptr;
  std::vector<int> m_crlMap;
  std::vector<int> m_ocspMap;
  bool m_bInitialised = false;

  QGroupBox* m_group = nullptr;
  QTreeWidget* m_list = nullptr;
  QPushButton* m_buttonAdd = nullptr;
  QPushButton* m_buttonEditCertificate = nullptr;
  QPushButton* m_buttonEditCrl = nullptr;
  QPushButton* m_buttonEditOcsp = nullptr;
  QPushButton* m_buttonDelete = nullptr;
  QPushButton* m_buttonSave = nullptr;
  QPushButton* m_buttonCancel = nullptr;
};
