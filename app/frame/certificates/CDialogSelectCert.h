// The program's certificate chooser: a list of certificates (by default those of "MY" that can
// sign, or the list a caller put into m_entries before running it), sortable by its column
// headers; a mouse click on a certificate, or a row chosen with the keyboard, holds it and lists
// its fields, a click on a field shows its whole value below. "Choose" closes with OK, "Show"
// opens the certificate viewer. After OK the caller reads m_cert and m_description.
#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "CertDescription.h"
#include "CertListEntry.h"
#include "MyCertificate.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// Object names of the children, for tests that drive the dialog.
inline constexpr const char* kSelectCertList = "certificateList";    // 1001
inline constexpr const char* kSelectCertFields = "fieldList";        // 1002
inline constexpr const char* kSelectCertValue = "fieldValue";        // 1005
inline constexpr const char* kSelectCertChoose = "chooseButton";     // 1
inline constexpr const char* kSelectCertShow = "showButton";         // 3
inline constexpr const char* kSelectCertCancel = "cancelButton";     // 2
inline constexpr const char* kSelectCertEmptyHint = "emptyListHint";  // over an empty list 1001
inline constexpr const char* kSelectCertHiddenNote = "hiddenNote";   // below list 1001

// Lines of the chooser's entry 10: the thumbprint algorithm's label (0), the note below the list
// on signing certificates not valid now, which it leaves out (1, "%s": how many), and the mark of
// a certificate known revoked or on hold (2).
inline constexpr int kSelectCertThumbprintEntry = 10;
inline constexpr size_t kSelectCertHiddenLine = 1;
inline constexpr size_t kSelectCertRevokedLine = 2;

// CommonMessages entry the empty certificate list shows: how to add a certificate.
inline constexpr int kSelectCertEmptyHintEntry = 4;

// The question asked about a certificate with a critical extension the program does not know.
inline constexpr char16_t kUnknownExtensionQuestion[] =
    u"Pola certyfikatu są w niestandardowym formacie. Czy używać tego certyfikatu do składania "
    u"podpisu ?";

class CDialogSelectCert final : public QDialog {
 public:
  explicit CDialogSelectCert(QWidget* parent = nullptr);

  // Runs OnInitDialog first.
  int exec() override;

  // Columns and their headings, the signing list when m_entries is empty, one row per entry and
  // the seven field rows with their labels.
  void OnInitDialog();
  // A mouse click on row `row` of the certificate list (-1 below the rows); a row chosen with
  // the keyboard is taken the same way.
  void OnNMClickList1(int row);
  // A click on row `row` of the field list (-1 below the rows).
  void OnNMClickList2(int row);
  // "Show": the held certificate in the certificate viewer.
  void OnBnClickedCancel2();
  // "Choose": closes with OK unless the user refuses a certificate with an unknown critical
  // extension.
  void OnBnClickedOk();
  // A click on column header `column` of either list: sorts the certificates by subject (0),
  // issuer (1) or end of validity (2), ascending and descending in turn per column.
  void OnHdnItemclickList1(int column);

  std::vector<CertListEntry> m_entries;
  // The certificate the caller uses now (DER; empty: none): its row is chosen and described when
  // the list opens.
  std::vector<uint8_t> m_inUseDer;
  MyCertificate m_cert;
  CertDescription m_description;
  std::array<int, 3> m_bSortDescending{};
  int m_nAppliedLanguage = -1;
  std::u16string m_strValue;
  // Certificates of "MY" with their key left out of the list as not valid now (told below it).
  int m_nHiddenNotValid = 0;
  // For each row of the list: the certificate is known revoked or on hold (marked).
  std::vector<bool> m_knownRevoked;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Caption and buttons in the current language, when it changed since last applied.
  void SetLanguageTexts();
  void FillCertificateRows();
  // The note below the list on the certificates left out, in the current language.
  void ShowHiddenNote();
  // The word that marks a certificate known revoked or on hold.
  static std::u16string RevokedMark();
  // Chooses and describes the row of the certificate in use, when the list holds it.
  void ChooseRowInUse();
  void ShowFieldValue(const std::u16string& text);
  // Asks whether to use a certificate with an unknown critical extension; true for Yes.
  bool AcceptUnknownExtension();
  void EnableChoice(bool enabled);

  QTreeWidget* m_listCertificates = nullptr;
  // Over the certificate list while it has no rows: without it an empty list is a dead end.
  QLabel* m_emptyHint = nullptr;
  QLabel* m_hiddenNote = nullptr;
  QTreeWidget* m_listFields = nullptr;
  QPlainTextEdit* m_editValue = nullptr;
  QPushButton* m_buttonChoose = nullptr;
  QPushButton* m_buttonShow = nullptr;
  QPushButton* m_buttonCancel = nullptr;
};
