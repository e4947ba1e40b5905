// The time-stamp server dialog: the server's address, whether the server asks for a login, and
// the login with its password typed twice and whether the password is to be remembered. The
// caller fills the fields before running it and reads them after OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Object names of the children, for tests that drive the dialog.
inline constexpr const char* kAddTsaAddressCaption = "addressCaption";    // 1015
inline constexpr const char* kAddTsaAddress = "serverAddress";            // 1005
inline constexpr const char* kAddTsaAuthorisation = "authorisation";      // 1031
inline constexpr const char* kAddTsaLoginCaption = "loginCaption";        // 1011
inline constexpr const char* kAddTsaLogin = "login";                      // 1006
inline constexpr const char* kAddTsaRemember = "rememberPassword";        // 1021
inline constexpr const char* kAddTsaPasswordCaption = "passwordCaption";  // 1012
inline constexpr const char* kAddTsaPassword = "password";                // 1007
inline constexpr const char* kAddTsaRepeatCaption = "repeatCaption";      // 1013
inline constexpr const char* kAddTsaRepeat = "repeatedPassword";          // 1008
inline constexpr const char* kAddTsaSave = "saveButton";                  // 1
inline constexpr const char* kAddTsaCancel = "cancelButton";              // 2

// Longest address, login and password the edits take, in UTF-16 units.
inline constexpr int kTsaAddressLength = 260;
inline constexpr int kTsaLoginLength = 32;
inline constexpr int kTsaPasswordLength = 32;

class CDialogAddTSA final : public QDialog {
 public:
  explicit CDialogAddTSA(QWidget* parent = nullptr);

  // The handlers, under the names the program log gives them.
  void OnBnClickedCheck3();  // authorisation on or off
  void OnEnChangeLogin();    // a login typed or erased
  void OnBnClickedOk();      // validate and close with OK
  void OnBnClickedCancel();  // close with Cancel

  int32_t m_bAuthorisation = 0;
  std::u16string m_strLogin;
  std::u16string m_strPassword;
  std::u16string m_strRepeatedPassword;
  std::u16string m_strAddress;
  int32_t m_bRememberPassword = 0;
  int m_nAppliedLanguage = -1;

 protected:
  // The first show writes the fields to the controls (OnInitDialog); every show applies the
  // language when it changed.
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void SetLanguageTexts();
  void ReadControls();
  void WriteControls();
  // The login controls follow the authorisation; the password controls need a login too.
  void EnableCredentials();
  // The password edits and the remember box.
  void EnablePassword(bool enabled);
  // A refusal: the text of that entry in an error box; the dialog stays open.
  void Refuse(int entry);

  bool m_initialised = false;
  QLabel* m_labelAddress = nullptr;
  QLineEdit* m_editAddress = nullptr;
  QCheckBox* m_checkAuthorisation = nullptr;
  QLabel* m_labelLogin = nullptr;
  QLineEdit* m_editLogin = nullptr;
  QCheckBox* m_checkRemember = nullptr;
  QLabel* m_labelPassword = nullptr;
  QLineEdit* m_editPassword = nullptr;
  QLabel* m_labelRepeat = nullptr;
  QLineEdit* m_editRepeat = nullptr;
  QPushButton* m_buttonSave = nullptr;
  QPushButton* m_buttonCancel = nullptr;
};
