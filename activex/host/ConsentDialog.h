// The question before a web page's signature: which page asks, with which certificate and over
// which documents; the user allows or refuses. Every document stands in a list headed by their
// number, which scrolls where the screen is too small for it, so that the whole question and
// both answers stay on the screen. Texts are in the language given (ConsentTexts).
#pragma once

#include <QDialog>

#include "ConsentPrompt.h"

class DocumentList;
class ElidedLabel;
class QLabel;
class QPushButton;

// Object names of the children, for tests that drive the dialog.
inline constexpr const char* kConsentOriginValue = "consentOrigin";
inline constexpr const char* kConsentCertificateValue = "consentCertificate";
inline constexpr const char* kConsentThumbprintValue = "consentThumbprint";
inline constexpr const char* kConsentDocumentCount = "consentDocumentCount";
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
  kConsentCountEntry = 8,  // the number of documents, %1
};

class ConsentDialog final : public QDialog {
 public:
  ConsentDialog(const kz4::webhost::ConsentRequest& request, int language, QWidget* parent = nullptr);

  // Allow closes with Accepted; Refuse, Esc and the close box with Rejected.
  void OnBnClickedAllow();
  void OnBnClickedRefuse();

  // False when even with its list of documents at its smallest the dialog is larger than the
  // screen's free area: the question cannot be shown whole and is not asked.
  bool FitsScreen() const;

 private:
  void SetLanguageTexts(int language, qsizetype documents);
  // Sizes the dialog to show every document where the screen allows, and never larger than the
  // screen's free area.
  void FitToScreen();
  QRect FreeArea() const;

  QLabel* m_intro = nullptr;
  QLabel* m_originCaption = nullptr;
  QLabel* m_certificateCaption = nullptr;
  QLabel* m_digestCaption = nullptr;
  QLabel* m_count = nullptr;
  ElidedLabel* m_certificateName = nullptr;
  DocumentList* m_documents = nullptr;
  QLabel* m_question = nullptr;
  QPushButton* m_allow = nullptr;
  QPushButton* m_refuse = nullptr;
};
