// The language chooser: a small modal dialog with the eight languages in list order. The caller
// sets m_nLanguage (a list position) before running it and reads m_nSelected after OK.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

// Object names of the children, for tests that drive the dialog.
inline constexpr const char* kLanguageCombo = "languageCombo";
inline constexpr const char* kLanguageTitleLabel = "languageTitle";
inline constexpr const char* kLanguageOkButton = "okButton";
inline constexpr const char* kLanguageCancelButton = "cancelButton";

class CDialogLanguage final : public QDialog {
 public:
  explicit CDialogLanguage(QWidget* parent = nullptr);

  // Fills the list, selects position m_nLanguage (none when it is outside the list) and shows
  // the title and the cancel button in the language of that position (English outside the
  // list). exec() runs it first.
  void OnInitDialog();
  int exec() override;

  // OK: takes the selected position (-1 for none) into m_nSelected and closes with Accepted.
  void OnBnClickedOk();
  // Cancel, Esc and the close box: closes with Rejected.
  void OnBnClickedCancel();
  void reject() override;

  int m_nLanguage = 0;   // list position selected when the dialog opens
  int m_nSelected = 0;   // list position chosen
  QString m_strTitle;    // window title and label
  QComboBox* m_comboLanguages = nullptr;

 private:
  QLabel* m_titleLabel = nullptr;
  QPushButton* m_cancelButton = nullptr;
};
