/*
 * Runs the modal form for a time-stamp server, moving values between the public fields and the Qt
 * controls. The constructor builds the controls with the credentials disabled; the first show
 * copies the fields in and sets the enabled states, and each show renews the texts if the language
 * has changed. After that, a click on the authorisation box, a change of the login and Save each
 * copy the controls back into the fields before acting on them. Save then refuses with a message
 * or accepts. The fields have to be filled before the first show, because later shows do not write
 * them to the controls again.
 */
#include "CDialogAddTSA.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>

#include "AppLog.h"
#include "CMyPropertySheet.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "NamedWidget.h"
#include "ProgramValues.h"
#include "QtText.h"

namespace {

constexpr int kDialogWidth = 470;
constexpr int kDialogHeight = 276;

// Entries 0 to 8 are the title and captions that SetLanguageTexts applies; 9 and 10 are the
// refusals of OnBnClickedOk.
const TextEntry& Text(int entry) { return g_pScreenTexts[ScreenTextKind::DialogAddTSA][entry]; }

// The limit also cuts text set by the program: a login field of 40 units shows its first 32, and
// the next ReadControls stores the shortened text.
QLineEdit* MakeEdit(const char* name, int maxLength, const QRect& place, QWidget* parent) {
  auto* edit = MakeNamed<QLineEdit>(name, parent);
  edit->setMaxLength(maxLength);
  edit->setGeometry(place);
  return edit;
}

QLabel* MakeLabel(const char* name, const QRect& place, QWidget* parent) {
  auto* label = MakeNamed<QLabel>(name, parent);
  label->setGeometry(place);
  return label;
}

}  // namespace

CDialogAddTSA::CDialogAddTSA(QWidget* parent) : QDialog(parent) {
  WriteAppLog(u"start CDialogAddTSA::CDialogAddTSA");
  setWindowTitle(QStringLiteral("Serwer znakowania czasem"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  setFixedSize(kDialogWidth, kDialogHeight);
  // The sheet is a temporary, so the brush reference it returns must not be kept; the dialog's
  // palette holds its own copy of the brush.
  CMyPropertySheet().OnCtlColor(*this);

  // The captions of the credentials stand in one column, their edits in the next.
  constexpr int kCaptionX = 36;
  constexpr int kCaptionWidth = 200;
  constexpr int kEditX = kCaptionX + kCaptionWidth + 8;
  // 470 - 18 - 244 = 208, so these edits end at x = 452, the right edge shared by the address edit
  // and the Cancel button.
  constexpr int kEditWidth = kDialogWidth - 18 - kEditX;
  m_labelAddress = MakeLabel(kAddTsaAddressCaption, QRect(18, 14, kDialogWidth - 36, 20), this);
  m_editAddress = MakeEdit(kAddTsaAddress, kTsaAddressLength,
                           QRect(18, 36, kDialogWidth - 36, 24), this);
  m_labelAddress->setBuddy(m_editAddress);
  m_checkAuthorisation = MakeNamed<QCheckBox>(kAddTsaAuthorisation, this);
  m_checkAuthorisation->setGeometry(18, 72, kDialogWidth - 36, 22);
  m_labelLogin = MakeLabel(kAddTsaLoginCaption, QRect(kCaptionX, 104, kCaptionWidth, 24), this);
  m_editLogin = MakeEdit(kAddTsaLogin, kTsaLoginLength, QRect(kEditX, 104, kEditWidth, 24), this);
  m_labelLogin->setBuddy(m_editLogin);
  // Its text stands left of the box, in the captions' column.
  m_checkRemember = MakeNamed<QCheckBox>(kAddTsaRemember, this);
  m_checkRemember->setLayoutDirection(Qt::RightToLeft);
  // The width is 244 - 36 + 18 = 226, which ends at x = 262: the extra 18 pixels put the box
  // itself at the start of the edits' column.
  m_checkRemember->setGeometry(kCaptionX, 136, kEditX - kCaptionX + 18, 22);
  m_labelPassword =
      MakeLabel(kAddTsaPasswordCaption, QRect(kCaptionX, 166, kCaptionWidth, 24), this);
  m_editPassword =
      MakeEdit(kAddTsaPassword, kTsaPasswordLength, QRect(kEditX, 166, kEditWidth, 24), this);
  m_editPassword->setEchoMode(QLineEdit::Password);
  m_labelPassword->setBuddy(m_editPassword);
  m_labelRepeat = MakeLabel(kAddTsaRepeatCaption, QRect(kCaptionX, 196, kCaptionWidth, 24), this);
  m_editRepeat =
      MakeEdit(kAddTsaRepeat, kTsaPasswordLength, QRect(kEditX, 196, kEditWidth, 24), this);
  m_editRepeat->setEchoMode(QLineEdit::Password);
  m_labelRepeat->setBuddy(m_editRepeat);
  m_buttonSave = MakeNamed<QPushButton>(kAddTsaSave, this);
  m_buttonSave->setGeometry(kDialogWidth - 18 - 2 * 110 - 8, 236, 110, 28);
  // Enter pressed in an edit acts as a click on Save and so passes through the same checks.
  m_buttonSave->setDefault(true);
  m_buttonCancel = MakeNamed<QPushButton>(kAddTsaCancel, this);
  m_buttonCancel->setGeometry(kDialogWidth - 18 - 110, 236, 110, 28);

  // As the dialog opens, only the address and the authorisation switch take input.
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_labelLogin, m_editLogin, m_checkRemember, m_labelPassword, m_editPassword,
           m_labelRepeat, m_editRepeat}) {
    control->setEnabled(false);
  }

  // clicked is not emitted by setChecked, so WriteControls can set the box without starting this
  // handler; textChanged, connected next, does fire on setText.
  connect(m_checkAuthorisation, &QCheckBox::clicked, this, [this] { OnBnClickedCheck3(); });
  connect(m_editLogin, &QLineEdit::textChanged, this, [this] { OnEnChangeLogin(); });
  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
  WriteAppLog(u"end CDialogAddTSA::CDialogAddTSA");
}

void CDialogAddTSA::showEvent(QShowEvent* event) {
  WriteAppLog(u"start CDialogAddTSA::OnShowWindow");
  QDialog::showEvent(event);
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  SetLanguageTexts();
  WriteAppLog(u"end CDialogAddTSA::OnShowWindow");
}

void CDialogAddTSA::OnInitDialog() {
  WriteAppLog(u"start CDialogAddTSA::OnInitDialog");
  WriteControls();
  // This judges by the controls, not the fields, so it has to follow WriteControls, which also
  // keeps the login's own handler from running.
  EnableCredentials();
  WriteAppLog(u"end CDialogAddTSA::OnInitDialog");
}

void CDialogAddTSA::SetLanguageTexts() {
  // The applied language starts at -1, and the texts are set again only when the number differs
  // from the last one applied.
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  setWindowTitle(ToQString(Text(0).text));
  m_labelAddress->setText(ToQString(Text(1).text));
  m_checkAuthorisation->setText(ToQString(Text(2).text));
  m_labelLogin->setText(ToQString(Text(3).text));
  m_checkRemember->setText(ToQString(Text(4).text));
  m_labelPassword->setText(ToQString(Text(5).text));
  m_labelRepeat->setText(ToQString(Text(6).text));
  m_buttonSave->setText(ToQString(Text(7).text));
  m_buttonCancel->setText(ToQString(Text(8).text));
}

// Disabled controls are read as well, so a login and password can remain in the fields while
// m_bAuthorisation is 0.
void CDialogAddTSA::ReadControls() {
  m_bAuthorisation = m_checkAuthorisation->isChecked() ? 1 : 0;
  m_strLogin = ToU16(m_editLogin->text());
  m_strPassword = ToU16(m_editPassword->text());
  m_strRepeatedPassword = ToU16(m_editRepeat->text());
  m_strAddress = ToU16(m_editAddress->text());
  m_bRememberPassword = m_checkRemember->isChecked() ? 1 : 0;
}

void CDialogAddTSA::WriteControls() {
  // The login's change handler reads every control back into the fields: it waits until all
  // of them are written.
  const QSignalBlocker quiet(m_editLogin);
  m_checkAuthorisation->setChecked(m_bAuthorisation != 0);
  // If the change handler ran here on the first show, ReadControls would take the still empty
  // password edits and wipe m_strPassword and m_strRepeatedPassword before the next lines could
  // show them.
  m_editLogin->setText(ToQString(m_strLogin));
  m_editPassword->setText(ToQString(m_strPassword));
  m_editRepeat->setText(ToQString(m_strRepeatedPassword));
  m_editAddress->setText(ToQString(m_strAddress));
  m_checkRemember->setChecked(m_bRememberPassword != 0);
}

void CDialogAddTSA::EnableCredentials() {
  const bool authorisation = m_checkAuthorisation->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{m_labelLogin, m_labelPassword,
                                                          m_labelRepeat, m_editLogin}) {
    control->setEnabled(authorisation);
  }
  // With authorisation on and no login yet, the login edit is open but the password edits and the
  // remember box stay disabled. Disabling leaves their contents in place.
  EnablePassword(authorisation && !m_editLogin->text().isEmpty());
}

// OnBnClickedOk looks at the enabled state set here for the repeat edit when it decides whether to
// compare the passwords.
void CDialogAddTSA::EnablePassword(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_editPassword, m_editRepeat, m_checkRemember}) {
    control->setEnabled(enabled);
  }
}

void CDialogAddTSA::OnBnClickedCheck3() {
  WriteAppLog(u"start CDialogAddTSA::OnBnClickedCheck3");
  ReadControls();
  EnableCredentials();
  WriteAppLog(u"end CDialogAddTSA::OnBnClickedCheck3");
}

void CDialogAddTSA::OnEnChangeLogin() {
  WriteAppLog(u"start CDialogAddTSA::OnEnChangeLogin");
  ReadControls();
  // The authorisation needs no test here, as a user can type a login only while that box is
  // checked.
  EnablePassword(!m_strLogin.empty());
  WriteAppLog(u"end CDialogAddTSA::OnEnChangeLogin");
}

void CDialogAddTSA::OnBnClickedOk() {
  WriteAppLog(u"start CDialogAddTSA::OnBnClickedOk");
  ReadControls();
  if (m_strAddress.empty()) {
    Refuse(9);
  } else if (m_editRepeat->isEnabled() && m_bRememberPassword != 0 &&
             m_strPassword != m_strRepeatedPassword) {
    // Passwords that are not to be remembered are not compared.
    Refuse(10);
  } else {
    accept();
  }
  WriteAppLog(u"end CDialogAddTSA::OnBnClickedOk");
}

// Nothing is rolled back: an earlier login change or authorisation click may already have copied
// the controls into the fields. Escape reaches reject() through QDialog without passing here.
void CDialogAddTSA::OnBnClickedCancel() {
  WriteAppLog(u"start CDialogAddTSA::OnBnClickedCancel");
  reject();
  WriteAppLog(u"end CDialogAddTSA::OnBnClickedCancel");
}

void CDialogAddTSA::Refuse(int entry) {
  CurrentDialogServices().Message(
      MessageRequest{Text(entry).text, u"", MessageButtons::Ok, MessageIcon::Error, this});
}
