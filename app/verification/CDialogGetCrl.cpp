/*
 * Asks for a CRL address in a small modal dialog and hands the answer back through public members.
 * The message and address are copied into the controls before the dialog runs, and OK copies them
 * back before it closes. Cancel leaves the members as they were. Captions are handled apart from
 * this: they are set on showing, and only when the program's language differs from the one last
 * applied.
 */
#include "CDialogGetCrl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppLog.h"
#include "CurrentScreenTexts.h"
#include "FrameColors.h"
#include "NamedWidget.h"
#include "ProgramValues.h"
#include "QtText.h"

namespace {

// Limit in characters; QLineEdit cuts off anything longer, whether typed or set by the caller.
constexpr int kAddressLength = 260;
constexpr int kAddressWidth = 440;

// Goes through the global text table on each call, so a caption fetched after a language change
// comes from the table as it is then.
const std::u16string& Text(int entry) { return g_pScreenTexts[ScreenTextKind::DialogGetCrl][entry].text; }

}  // namespace

CDialogGetCrl::CDialogGetCrl(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, PanelColor());
  setPalette(background);
  setAutoFillBackground(true);

  // The template's captions stand until the language texts replace them.
  setWindowTitle(QStringLiteral("Weryfikacja certyfikatu"));
  m_labelMessage = MakeNamed<QLabel>(kGetCrlMessage, this);
  m_labelMessage->setAlignment(Qt::AlignCenter);
  m_labelMessage->setWordWrap(true);
  m_editAddress = MakeNamed<QLineEdit>(kGetCrlAddress, this);
  m_editAddress->setMaxLength(kAddressLength);
  m_editAddress->setMinimumWidth(kAddressWidth);
  m_buttonOk = MakeNamed<QPushButton>(kGetCrlOk, this);
  m_buttonOk->setText(QStringLiteral("Zatwierdź"));
  // Makes Enter in the address field act as OK.
  m_buttonOk->setDefault(true);
  m_buttonCancel = MakeNamed<QPushButton>(kGetCrlCancel, this);
  m_buttonCancel->setText(QStringLiteral("Wyjście"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_buttonOk);
  buttons->addWidget(m_buttonCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_labelMessage);
  layout->addWidget(m_editAddress);
  layout->addLayout(buttons);
  // Ties the window to the layout's preferred size, so it adapts to the length of the message and
  // the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(m_buttonOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
}

// The controls are filled on every run, so the caller may change the members between two runs of
// the same object.
int CDialogGetCrl::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDialogGetCrl::open() {
  OnInitDialog();
  QDialog::open();
}

void CDialogGetCrl::OnInitDialog() {
  m_labelMessage->setText(ToQString(m_strMessage));
  m_editAddress->setText(ToQString(m_strAddress));
}

void CDialogGetCrl::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetLanguageTexts();
}

void CDialogGetCrl::SetLanguageTexts() {
  // The applied language starts at -1, so the first showing replaces the built-in Polish captions
  // for any other language number. Later showings in the same language stop here.
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  setWindowTitle(ToQString(Text(0)));
  m_buttonOk->setText(ToQString(Text(1)));
  m_buttonCancel->setText(ToQString(Text(2)));
}

void CDialogGetCrl::OnBnClickedOk() {
  WriteAppLog(u"start CDialogGetCrl::OnBnClickedOk 1.52 ");
  // Must come before done, because the caller reads the member once exec returns. The text is
  // taken as typed, without trimming or checking, and may be empty.
  m_strAddress = ToU16(m_editAddress->text());
  m_strMessage = ToU16(m_labelMessage->text());
  done(QDialog::Accepted);
  WriteAppLog(u"end CDialogGetCrl::OnBnClickedOk 1.54 ");
}

// What was typed is dropped: m_strAddress keeps its earlier value, and the next run shows that
// value again.
void CDialogGetCrl::OnBnClickedCancel() {
  WriteAppLog(u"start CDialogGetCrl::OnBnClickedCancel 1.50 ");
  done(QDialog::Rejected);
  WriteAppLog(u"end CDialogGetCrl::OnBnClickedCancel 1.48 ");
}
