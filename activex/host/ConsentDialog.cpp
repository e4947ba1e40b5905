#include "ConsentDialog.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ConsentTexts.h"
#include "DocumentList.h"
#include "ElidedLabel.h"
#include "NamedWidget.h"
#include "ShownText.h"

namespace {

// The room a window manager takes around a window (title bar, borders), kept free of the dialog.
constexpr int kWindowFramePx = 48;
// The width the dialog takes where the screen has it: a document's address and digest on one line.
constexpr int kPreferredWidthPx = 760;

// A value the user must read whole: selectable, wrapped, plain text.
QLabel* ValueLabel(const char* name, const std::string& value, QWidget* parent) {
  auto* label = MakeNamed<QLabel>(name, parent);
  label->setText(QString::fromStdString(value));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

QFont FixedWidthFont() { return QFont("Liberation Mono"); }

// One entry per document. A single document is its SHA-256 digest alone, in two lines of 32
// hexadecimal digits so that it can be compared by eye.
QStringList DocumentEntries(const std::string& digest) {
  QStringList entries = QString::fromStdString(digest).split(QChar('\n'));
  if (entries.size() == 1 && entries.front().size() == 64) {
    entries.front() = entries.front().left(32) + QChar(QChar::LineSeparator) + entries.front().mid(32);
  }
  return entries;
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
  m_count = MakeNamed<QLabel>(kConsentDocumentCount, this);
  QLabel* origin = ValueLabel(kConsentOriginValue, request.origin, this);
  // The name is shown as the host escaped it, and escaped again here should a caller not have:
  // no character of it can turn the line around or start another.
  m_certificateName = MakeNamed<ElidedLabel>(kConsentCertificateValue, this);
  m_certificateName->SetFullText(QString::fromStdString(kz4::webhost::PrintableName(request.certificateName)));
  m_certificateName->setVisible(!request.certificateName.empty());
  // The thumbprint on a line of its own, never pushed out of view by the name.
  QLabel* thumbprint =
      ValueLabel(kConsentThumbprintValue, "SHA-1 " + kz4::webhost::PrintableAscii(request.thumbprint), this);
  thumbprint->setFont(FixedWidthFont());
  m_documents = MakeNamed<DocumentList>(kConsentDigestValue, this);
  m_documents->setFont(FixedWidthFont());
  const QStringList entries = DocumentEntries(request.digest);
  m_documents->SetEntries(entries);
  m_question = MakeNamed<QLabel>("consentQuestion", this);
  m_question->setWordWrap(true);
  m_allow = MakeNamed<QPushButton>(kConsentAllowButton, this);
  m_refuse = MakeNamed<QPushButton>(kConsentRefuseButton, this);
  // Refusing is what Enter does and where the focus starts: a signature needs a deliberate
  // choice, so Allow never becomes the default by holding the focus.
  m_allow->setAutoDefault(false);
  m_refuse->setDefault(true);
  m_refuse->setFocus();

  auto* certificate = new QVBoxLayout;
  certificate->setSpacing(0);
  certificate->addWidget(m_certificateName);
  certificate->addWidget(thumbprint);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  form->addRow(m_originCaption, origin);
  form->addRow(m_certificateCaption, certificate);
  auto* heading = new QHBoxLayout;
  heading->addWidget(m_digestCaption);
  heading->addStretch();
  heading->addWidget(m_count);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_allow);
  buttons->addWidget(m_refuse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_intro);
  layout->addLayout(form);
  layout->addLayout(heading);
  layout->addWidget(m_documents, 1);
  layout->addWidget(m_question);
  layout->addLayout(buttons);

  connect(m_allow, &QPushButton::clicked, this, [this] { OnBnClickedAllow(); });
  connect(m_refuse, &QPushButton::clicked, this, [this] { OnBnClickedRefuse(); });
  SetLanguageTexts(language, entries.size());
  // The origin, certificate and documents come from outside: no label may read them as rich
  // text, or a page could draw lines of its own into the question.
  for (QLabel* label : findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
  }
  FitToScreen();
}

void ConsentDialog::SetLanguageTexts(int language, qsizetype documents) {
  const kz4::webhost::ConsentTextTable& texts = kz4::webhost::ConsentTexts(language);
  const auto Text = [&texts](ConsentTextEntry entry) { return QString::fromUtf8(texts[entry].data(), texts[entry].size()); };
  setWindowTitle(Text(kConsentTitleEntry));
  m_intro->setText(Text(kConsentIntroEntry));
  m_originCaption->setText(Text(kConsentOriginEntry));
  m_certificateCaption->setText(Text(kConsentCertificateEntry));
  m_digestCaption->setText(Text(kConsentDigestEntry));
  m_count->setText(Text(kConsentCountEntry).arg(documents));
  m_question->setText(Text(kConsentQuestionEntry));
  m_allow->setText(Text(kConsentAllowEntry));
  m_refuse->setText(Text(kConsentRefuseEntry));
}

QRect ConsentDialog::FreeArea() const {
  const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const QRect available = shown != nullptr ? shown->availableGeometry() : QRect(0, 0, 800, 600);
  return available.adjusted(0, 0, -kWindowFramePx / 3, -kWindowFramePx);
}

void ConsentDialog::FitToScreen() {
  const QRect free = FreeArea();
  setMaximumSize(free.size());
  const int width = std::min(std::max(minimumSizeHint().width(), kPreferredWidthPx), free.width());
  const int height = std::min(layout()->totalHeightForWidth(width), free.height());
  resize(width, std::max(height, layout()->totalMinimumSize().height()));
}

bool ConsentDialog::FitsScreen() const {
  const QRect free = FreeArea();
  const QSize smallest = layout()->totalMinimumSize();
  return smallest.width() <= free.width() && smallest.height() <= free.height();
}

void ConsentDialog::OnBnClickedAllow() { accept(); }

void ConsentDialog::OnBnClickedRefuse() { reject(); }
