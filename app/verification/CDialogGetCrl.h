// The question the verification page asks when a certificate's status cannot be settled without
// a CRL: the message names the certificate, the user types the address of a CRL. The dialog only
// collects the answer; the page decides what it means.
//
// The caller sets m_strMessage, runs the dialog (exec) and after OK reads m_strAddress.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Object names of the controls, for tests that drive the dialog.
inline constexpr const char* kGetCrlMessage = "crlQuestionMessage";  // 1011
inline constexpr const char* kGetCrlAddress = "crlAddress";          // 1005
inline constexpr const char* kGetCrlOk = "okButton";                 // 1
inline constexpr const char* kGetCrlCancel = "cancelButton";         // 2

class CDialogGetCrl final : public QDialog {
 public:
  explicit CDialogGetCrl(QWidget* parent = nullptr);

  // Puts the message and the address into the controls first.
  int exec() override;
  void open() override;

  // The handlers, under the names the program log gives them.
  void OnBnClickedOk();      // the typed address taken, closed with OK
  void OnBnClickedCancel();  // closed with Cancel
  // Title and button captions in the current language, when it changed since the last showing.
  void SetLanguageTexts();

  std::u16string m_strAddress;  // at most 260 characters; not checked
  std::u16string m_strMessage;
  int m_nAppliedLanguage = -1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();

  QLabel* m_labelMessage = nullptr;   // 1011
  QLineEdit* m_editAddress = nullptr; // 1005
  QPushButton* m_buttonOk = nullptr;
  QPushButton* m_buttonCancel = nullptr;
};
