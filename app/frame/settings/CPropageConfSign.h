// The signing settings page: whether a default signing certificate is used and which one,
// whether signature files go to a default folder and which one, XML signed without comments, and
// the digest (SHA-1, SHA-256, SHA-512). It edits working copies of the application object's
// values: they are loaded when the page is shown and reach the application object and conf.xml
// only through "Save changes" or a yes to the question asked when the page is left with changes.
#pragma once

#include <string>

class PageHost;

#include "CertDescription.h"
#include "MyCertificate.h"
#include "SettingsPage.h"

class QAbstractButton;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kConfSignUseCertificate = "useDefaultCertificate";  // 1024
inline constexpr const char* kConfSignSubject = "subjectName";                   // 1011
inline constexpr const char* kConfSignIssuer = "issuerName";                     // 1012
inline constexpr const char* kConfSignValidity = "validityLine";                 // 1028
inline constexpr const char* kConfSignChoose = "chooseCertificate";              // 1004
inline constexpr const char* kConfSignShow = "showCertificate";                  // 1002
inline constexpr const char* kConfSignNoComments = "xmlWithoutComments";         // 1020
inline constexpr const char* kConfSignSha1 = "digestSha1";                       // 1022
inline constexpr const char* kConfSignSha256 = "digestSha256";                   // 1023
inline constexpr const char* kConfSignSha512 = "digestSha512";                   // 1029
inline constexpr const char* kConfSignUseFolder = "useDefaultFolder";            // 1025
inline constexpr const char* kConfSignFolder = "defaultFolder";                  // 1006
inline constexpr const char* kConfSignBrowse = "browseFolder";                   // 1003
inline constexpr const char* kConfSignSave = "saveChanges";                      // 1000

class CPropageConfSign final : public SettingsPage {
 public:
  CPropageConfSign(PageHost& host, QWidget* parent);

  void SetLanguageTexts() override;

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton5();  // choose the default certificate
  void OnBnClickedButton3();  // show the held certificate
  void OnBnClickedCheck4();   // certificate controls on or off
  void OnBnClickedCheck8();   // folder controls on or off
  void OnBnClickedButton1();  // save
  void OnBnClickedButton4();  // choose the folder
  void OnShowWindow(bool show) override;

  const MyCertificate& HeldCertificate() const { return m_cert; }

 private:
  void OnInitDialog();
  void ReadControls();
  // With changes, asks whether to save them; Yes saves as "Save changes" does.
  void OfferToSave() override;
  // The digest the radio buttons choose: 0 SHA-1, 1 SHA-256, 3 SHA-512.
  int CheckedHashType() const;
  // True when the working copies differ from the application object's values.
  bool DiffersFromApplication() const;
  void EnableCertificateControls(bool enabled);
  void EnableFolderControls(bool enabled);
  void ShowValidityLine();
  void PlaceControls();

  MyCertificate m_cert;
  CertDescription m_description;
  int m_bUseDefaultCert = 0;
  std::u16string m_strDefaultCertHash;
  int m_bUseDefaultFolder = 0;
  std::u16string m_strDefaultFolder;
  int m_bXmlComments = 0;
  std::u16string m_strSubject;
  std::u16string m_strIssuer;
  int m_nAppliedLanguage = -1;
  std::u16string m_strValidFrom;
  std::u16string m_strValidTo;

  QFrame* m_frameCertificate = nullptr;
  QCheckBox* m_checkUseCertificate = nullptr;
  QLabel* m_labelSubjectCaption = nullptr;
  QLabel* m_labelSubject = nullptr;
  QLabel* m_labelIssuerCaption = nullptr;
  QLabel* m_labelIssuer = nullptr;
  QLabel* m_labelValidity = nullptr;
  QLabel* m_marker = nullptr;
  QPushButton* m_buttonChoose = nullptr;
  QPushButton* m_buttonShow = nullptr;
  QCheckBox* m_checkNoComments = nullptr;
  QLabel* m_labelNoComments = nullptr;
  QRadioButton* m_radioSha1 = nullptr;
  QRadioButton* m_radioSha256 = nullptr;
  QRadioButton* m_radioSha512 = nullptr;
  QCheckBox* m_checkUseFolder = nullptr;
  QLineEdit* m_editFolder = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  QPushButton* m_buttonSave = nullptr;
};
