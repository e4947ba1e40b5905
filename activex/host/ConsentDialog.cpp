#include "ConsentDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ConsentTexts.h"
#include "NamedWidget.h"

namespace {

// A value the user must read whole: selectable, wrapped anywhere, in a fixed-width font for the
// digest.
QLabel* ValueLabel(const char* name, const std::string& value, QWidget* parent) {
  auto* label = MakeNamed<QLabel>(name, parent);
  label->setText(QString::fromStdString(value));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

}  // namespace

ConsentDialog::ConsentDialog(const kz4::webhost::ConsentRequest& request, int language, QWidget* parent)
    : QDialog(parent) {
  setModal(true);
  m_intro = MakeNamed<QLabel>("consentIntro", this);
  m_intro->setWordWrap(true);
  m_originCaption = MakeNamed<QLabel>("consentOriginCaption", this);
  m_certificateCaption = MakeNamed<QLabel>("consentCertificateCaption", this);
  m_digestCaption = MakeNamed<QLabel>("consentDigestCaption", this);
  QLabel* origin = ValueLabel(kConsentOriginValue, request.origin, this);
  QLabel* certificate = ValueLabel(kConsentCertificateValue, request.certificate, this);
  // A SHA-256 digest in two lines of 32 hexadecimal digits, so that it can be compared by eye.
  std::string digest = request.digest;
  if (digest.size() == 64) {
    digest = digest.substr(0, 32) + "\n" + digest.substr(32);
  }
  QLabel* digestValue = ValueLabel(kConsentDigestValue, digest, this);
  digestValue->setFont(QFont("Liberation Mono"));
  m_question = MakeNamed<QLabel>("consentQuestion", this);
  m_allow = MakeNamed<QPushButton>(kConsentAllowButton, this);
  m_refuse = MakeNamed<QPushButton>(kConsentRefuseButton, this);
  // Refusing is what Enter does and where the focus starts: a signature needs a deliberate
  // choice, so Allow never becomes the default by holding the focus.
  m_allow->setAutoDefault(false);
  m_refuse->setDefault(true);
  m_refuse->setFocus();

  auto* form = new QFormLayout;
  form->addRow(m_originCaption, origin);
  form->addRow(m_certificateCaption, certificate);
  form->addRow(m_digestCaption, digestValue);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_allow);
  buttons->addWidget(m_refuse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_intro);
  layout->addLayout(form);
  layout->addWidget(m_question);
  layout->addLayout(buttons);

  connect(m_allow, &QPushButton::clicked, this, [this] { OnBnClickedAllow(); });
  connect(m_refuse, &QPushButton::clicked, this, [this] { OnBnClickedRefuse(); });
  SetLanguageTexts(language);
  setMinimumWidth(520);
  // The origin, certificate and digest come from outside: no label may read them as rich text,
  // or a page could draw lines of its own into the question.
  for (QLabel* label : findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
  }
}

void ConsentDialog::SetLanguageTexts(int language) {
  const kz4::webhost::ConsentTextTable& texts = kz4::webhost::ConsentTexts(language);
  const auto Text = [&texts](ConsentTextEntry entry) { return QString::fromUtf8(texts[entry].data(), texts[entry].size()); };
  setWindowTitle(Text(kConsentTitleEntry));
  m_intro->setText(Text(kConsentIntroEntry));
  m_originCaption->setText(Text(kConsentOriginEntry));
  m_certificateCaption->setText(Text(kConsentCertificateEntry));
  m_digestCaption->setText(Text(kConsentDigestEntry));
  m_question->setText(Text(kConsentQuestionEntry));
  m_allow->setText(Text(kConsentAllowEntry));
  m_refuse->setText(Text(kConsentRefuseEntry));
}

void ConsentDialog::OnBnClickedAllow() { accept(); }

void ConsentDialog::OnBnClickedRefuse() { reject(); }
