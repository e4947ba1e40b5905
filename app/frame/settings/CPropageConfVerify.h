// The verification settings page: the CRL servers and the OCSP servers (issuer, address, issuer
// thumbprint and lock of each entry), the switch that turns OCSP checking on and the source of
// the trusted list. It edits working copies of the application object's values: they are loaded
// when the page is shown and reach the application object and Verify.xml only through "Save" or
// a yes to the question asked when the page is left with changes. Entries that verification adds
// to the application object meanwhile are kept by a save.
#pragma once

#include <string>
#include <vector>

#include "CellRange.h"
#include "SettingsPage.h"

class CEditList;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kConfVerifyTslCaption = "tslCaption";        // 1013
inline constexpr const char* kConfVerifyTslNational = "tslNational";      // 1022
inline constexpr const char* kConfVerifyTslEuropean = "tslEuropean";      // 1023
inline constexpr const char* kConfVerifyTslBuiltIn = "tslBuiltIn";        // 1024
inline constexpr const char* kConfVerifyCrlCaption = "crlCaption";        // 1011
inline constexpr const char* kConfVerifyCrlList = "crlServers";           // 1001
inline constexpr const char* kConfVerifyCrlAdd = "addCrl";                // 1004
inline constexpr const char* kConfVerifyCrlEdit = "editCrl";              // 1006
inline constexpr const char* kConfVerifyCrlDelete = "deleteCrl";          // 1008
inline constexpr const char* kConfVerifyOcspCaption = "ocspCaption";      // 1012
inline constexpr const char* kConfVerifyUseOcsp = "useOcsp";              // 1019
inline constexpr const char* kConfVerifyOcspList = "ocspServers";         // 1002
inline constexpr const char* kConfVerifyOcspAdd = "addOcsp";              // 1000
inline constexpr const char* kConfVerifyOcspEdit = "editOcsp";            // 1005
inline constexpr const char* kConfVerifyOcspDelete = "deleteOcsp";        // 1007
inline constexpr const char* kConfVerifySave = "saveVerify";              // 1003

// Columns of both server lists.
inline constexpr int kServerIssuerColumn = 0;
inline constexpr int kServerAddressColumn = 1;
inline constexpr int kServerThumbprintColumn = 2;
inline constexpr int kServerLockColumn = 3;

class CPropageConfVerify final : public SettingsPage {
 public:
  CPropageConfVerify(PageHost& host, QWidget* parent);

  void SetLanguageTexts() override;
  void OnShowWindow(bool show) override;

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton4();   // save
  void OnBnClickedButton5();   // add a CRL entry
  void OnBnClickedButton14();  // edit the selected CRL entry
  void OnBnClickedButton7();   // delete the selected CRL entry
  void OnBnClickedButton1();   // add an OCSP entry
  void OnBnClickedButton13();  // edit the selected OCSP entry
  void OnBnClickedButton6();   // delete the selected OCSP entry

  // One server list: the four values of each entry, in row order.
  struct ServerEntries {
    std::vector<std::u16string> issuers;
    std::vector<std::u16string> urls;
    std::vector<std::u16string> sha1;
    std::vector<int> locks;
    bool operator==(const ServerEntries&) const = default;
  };
  // Everything the page edits.
  struct VerifySettings {
    ServerEntries crl;
    ServerEntries ocsp;
    int useOcsp = 0;
    int tslMode = 0;
    bool operator==(const VerifySettings&) const = default;
  };

 private:
  enum class ServerKind { Crl = 0, Ocsp = 1 };

  void OnInitDialog();
  void PlaceControls();
  CEditList& ListOf(ServerKind kind) const;
  ServerEntries& EntriesOf(ServerKind kind);
  void FillCrlList();
  void FillOcspList();
  void FillList(ServerKind kind);
  // The rows of both list views back into the working copies: names, addresses, thumbprints
  // (upper case without blanks) and the lock flags.
  void ReadLists();
  void ReadList(ServerKind kind);
  void ReadControls();
  // The first refusal of either list is shown; true when both lists are acceptable.
  bool Validate();
  bool ValidateList(ServerKind kind);
  // Copies the working values into the application object, keeping entries verification added
  // since the page loaded, and writes Verify.xml; false when writing failed.
  bool CopyAndSave();
  // The settings as the page now holds them, and as the application object holds them.
  VerifySettings PageSettings() const;
  VerifySettings ApplicationSettings();
  void LoadFromApplication();
  void OfferToSave() override;
  void AddEntry(ServerKind kind);
  // The selected row of that list when it lies within the list; else says so and gives -1.
  int SelectedRow(ServerKind kind);
  void EditEntry(ServerKind kind);
  void DeleteEntry(ServerKind kind);
  // Runs the entry dialog for a new entry (row -1) or a row; true on OK.
  bool RunEntryDialog(ServerKind kind, int row);

  CEditList* m_listCrl = nullptr;
  CEditList* m_listOcsp = nullptr;
  ServerEntries m_crl;
  ServerEntries m_ocsp;
  int m_bUseOcsp = 0;
  int m_bKeep = 0;
  int m_nAppliedLanguage = -1;
  int m_nTslMode = 0;
  // What the page loaded from the application object; a save keeps what was added since.
  VerifySettings m_loaded;
  CellRange m_lockRange{kServerLockColumn, kServerLockColumn, 0, -1};

  QLabel* m_labelTsl = nullptr;
  QRadioButton* m_radioTsl[3] = {};
  QLabel* m_labelCrl = nullptr;
  QPushButton* m_buttonCrlAdd = nullptr;
  QPushButton* m_buttonCrlEdit = nullptr;
  QPushButton* m_buttonCrlDelete = nullptr;
  QLabel* m_labelOcsp = nullptr;
  QCheckBox* m_checkUseOcsp = nullptr;
  QPushButton* m_buttonOcspAdd = nullptr;
  QPushButton* m_buttonOcspEdit = nullptr;
  QPushButton* m_buttonOcspDelete = nullptr;
  QPushButton* m_buttonSave = nullptr;
};
