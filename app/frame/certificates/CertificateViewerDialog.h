// The program's certificate viewer: one certificate's fields as the chooser describes them
// (subject, issuer, validity, hash algorithm, thumbprint), its serial number, its place in the
// chain of the stores' certificates and its extensions as openssl prints them; a click on a
// field shows its whole value below the list. The PEM text of the certificate lies below,
// selected, for copying.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

class QDialogButtonBox;
class QPlainTextEdit;
class QTreeWidget;

// Object names of the children, for tests that read the dialog.
inline constexpr const char* kCertViewerFields = "certificateFields";
inline constexpr const char* kCertViewerValue = "certificateFieldValue";
inline constexpr const char* kCertViewerPem = "certificatePem";
inline constexpr const char* kCertViewerButtons = "certificateButtons";

// The field rows in list order; the extensions follow, one row each.
enum class CertViewerRow {
  Subject = 0,
  Issuer,
  SerialNumber,
  ValidFrom,
  ValidTo,
  HashAlgorithm,
  Thumbprint,
  ChainPosition,
  FirstExtension,
};

class CertificateViewerDialog final : public QDialog {
 public:
  // `chainCandidates` are the certificates the chain position is looked for among.
  CertificateViewerDialog(const std::vector<uint8_t>& der,
                          const std::vector<std::vector<uint8_t>>& chainCandidates,
                          QWidget* parent = nullptr);

  // A click on row `row` of the field list (-1 below the rows).
  void OnClickField(int row);
  const std::vector<uint8_t>& Der() const { return m_der; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Field labels in the current language, when it changed since last applied.
  void SetLanguageTexts();
  void FillFields(const std::vector<std::vector<uint8_t>>& chainCandidates);

  std::vector<uint8_t> m_der;
  int m_nAppliedLanguage = -1;
  QTreeWidget* m_listFields = nullptr;
  QPlainTextEdit* m_editValue = nullptr;
  QPlainTextEdit* m_editPem = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};
