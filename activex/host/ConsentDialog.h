// The question before a web page's signature: which page asks, with which certificate and over
// which document; the user allows or refuses. Texts are in the language given (ConsentTexts).
#pragma once

#include <QDialog>

#include "ConsentPrompt.h"

class QLabel;
class QPushButton;

// Object names of the children, for tests that drive the dialog.
inline constexpr const char* kConsentOriginValue = "consentOrigin";
inline constexpr const char* kConsentCertificateValue = "consentCertificate";
inline constexpr const char* kConsentDigestValue = "consentDigest";
inline constexpr const char* kConsentAllowButton = "consentAllow";
inline constexpr const char* kConsentRefuseButton = "consentRefuse";

// Entries of the consent dialog's texts.
enum ConsentTextEntry {
  kConsentTitleEntry = 0,
  kConsentIntroEntry = 1,
  kConsentOriginEntry = 2,
  kConsentCertificateEntry = 3,
  kConsentDigestEntry = 4,
  kConsentQuestionEntry = 5,
  kConsentAllowEntry = 6,
  kConsentRefuseEntry = 7,
};

class ConsentDialog final : public QDialog {
 public:
  ConsentDialog(const kz4::webhost::ConsentRequest& request, int language, QWidget* parent = nullptr);

  // Allow closes with Accepted; Refuse, Esc and the close box with Rejected.
  void OnBnClickedAllow();
  void OnBnClickedRefuse();

 private:
  void SetLanguageTexts(int language);

  QLabel* m_intro = nullptr;
  QLabel* m_originCaption = nullptr;
  QLabel* m_certificateCaption = nullptr;
  QLabel* m_digestCaption = nullptr;
  QLabel* m_question = nullptr;
  QPushButton* m_allow = nullptr;
  QPushButton* m_refuse = nullptr;
};
