// The time-stamp settings page: the list of time-stamp servers (address, login, password) that
// the signing pages offer. It edits working copies of the application object's lists: they are
// loaded when the page is shown and reach the application object, TSA.xml and the password
// store only through "Save" or a yes to the question asked when the page is left with changes.
// Passwords are never shown in the list.
#pragma once

#include <string>
#include <vector>

#include "SettingsPage.h"

class CDialogAddTSA;
class QLabel;
class QPushButton;
class QTableWidget;

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kConfTsaListCaption = "serverListCaption";  // 1011
inline constexpr const char* kConfTsaList = "serverList";                // 1001
inline constexpr const char* kConfTsaAdd = "addServer";                  // 1002
inline constexpr const char* kConfTsaChange = "changeServer";            // 1000
inline constexpr const char* kConfTsaDelete = "deleteServer";            // 1003
inline constexpr const char* kConfTsaSave = "saveServers";               // 1004

class CPropageConfTSA final : public SettingsPage {
 public:
  CPropageConfTSA(PageHost& host, QWidget* parent);

  void SetLanguageTexts() override;

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton3();  // add a server
  void OnBnClickedButton1();  // change the selected server
  void OnBnClickedButton4();  // delete the selected server
  void OnBnClickedButton5();  // save
  void OnShowWindow(bool show) override;

 private:
  void OnInitDialog();
  // With changes, asks whether to save them; Yes saves as "Save" does.
  void OfferToSave() override;
  // True when a working list differs from the application object's.
  bool DiffersFromApplication();
  // The selected row when it lies within the list, else -1.
  int SelectedRow() const;
  // Entry 8: change and delete need a selected server.
  void ReportNoSelection();
  void AppendRow(const std::u16string& address, const std::u16string& login);
  void SetCell(int row, int column, const std::u16string& text);
  // The login and password an entry takes from the dialog after OK. `previous` is the entry's
  // login and password before the change (none for a new entry): a password not typed again is
  // kept as long as the login stays the same.
  struct Credentials {
    std::u16string login;
    std::u16string password;
  };
  static Credentials CredentialsFrom(const CDialogAddTSA& dialog, const Credentials* previous);

  QLabel* m_labelList = nullptr;
  QTableWidget* m_list = nullptr;
  QPushButton* m_buttonAdd = nullptr;
  QPushButton* m_buttonChange = nullptr;
  QPushButton* m_buttonDelete = nullptr;
  QPushButton* m_buttonSave = nullptr;
  std::vector<std::u16string> m_urls;
  std::vector<std::u16string> m_logins;
  std::vector<std::u16string> m_passwords;
  int m_nAppliedLanguage = -1;
};
