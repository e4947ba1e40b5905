/*
 * Moves the signing settings between the application object and the controls. OnShowWindow loads
 * working copies and controls, ReadControls brings the controls back into the copies, and
 * OnBnClickedButton1 writes the copies to the application object and saves them; leaving the page
 * runs the same save if the user agrees. The certificate takes a path of its own: OnInitDialog
 * loads it once, the chooser replaces it, and m_cert and m_description must change together
 * because the saved bytes come from one and the saved hash from the other.
 */
#include "CPropageConfSign.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "AppLog.h"
#include "CDialogSelectCert.h"
#include "CertificateViewer.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileChoosers.h"
#include "KorvandelApp.h"
#include "PageHost.h"
#include "ProgramValues.h"
#include "NamedWidget.h"
#include "QtText.h"
#include "SettingsHeadingStrip.h"
#include "TextConversions.h"

namespace {

constexpr int kPageWidth = 597;
constexpr int kPageHeight = 494;
constexpr int kFolderLength = 260;
// m_nCertChanged: both signing pages reload the default certificate when next shown.
constexpr int kBothSigningPagesReload = 3;

const TextEntry& Text(int entry) { return g_pScreenTexts[ScreenTextKind::PropageConfSign][entry]; }

// The digest the radio buttons show for a value: any value but SHA-256 and SHA-512 shows SHA-1.
int ShownHashType(int hashType) { return hashType == 1 || hashType == 3 ? hashType : 0; }

}  // namespace

CPropageConfSign::CPropageConfSign(PageHost& host, QWidget* parent)
    : SettingsPage(host, parent, kHeadingSigning, kPageWidth) {
  WriteAppLog(u"start CPropageConfSign::CPropageConfSign");
  setFixedSize(kPageWidth, kPageHeight);

  // Made before the controls it surrounds, because Qt stacks later siblings above earlier ones.
  m_frameCertificate = MakeNamed<QFrame>(nullptr, this);
  m_frameCertificate->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // The check box lies on the frame's top line, as a group box's title does.
  m_checkUseCertificate = MakeNamed<QCheckBox>(kConfSignUseCertificate, this);
  Sheet().OnCtlColor(*m_checkUseCertificate);
  m_labelSubjectCaption = MakeNamed<QLabel>(nullptr, this);
  m_labelSubject = MakeNamed<QLabel>(kConfSignSubject, this);
  m_labelIssuerCaption = MakeNamed<QLabel>(nullptr, this);
  m_labelIssuer = MakeNamed<QLabel>(kConfSignIssuer, this);
  m_labelValidity = MakeNamed<QLabel>(kConfSignValidity, this);
  // A label without size or text that serves as a flag: its enabled state tells ShowValidityLine
  // whether to show the dates or the plain text. It starts disabled, OnInitDialog enables it when
  // a certificate is loaded, and EnableCertificateControls switches it along with the visible
  // controls.
  m_marker = MakeNamed<QLabel>(nullptr, this);
  m_marker->setEnabled(false);
  m_buttonChoose = MakeNamed<QPushButton>(kConfSignChoose, this);
  m_buttonShow = MakeNamed<QPushButton>(kConfSignShow, this);

  m_checkNoComments = MakeNamed<QCheckBox>(kConfSignNoComments, this);
  m_labelNoComments = MakeNamed<QLabel>(nullptr, this);
  m_labelNoComments->setBuddy(m_checkNoComments);
  m_radioSha1 = MakeNamed<QRadioButton>(kConfSignSha1, this);
  m_radioSha256 = MakeNamed<QRadioButton>(kConfSignSha256, this);
  m_radioSha512 = MakeNamed<QRadioButton>(kConfSignSha512, this);
  auto* digests = new QButtonGroup(this);
  for (QRadioButton* radio : {m_radioSha1, m_radioSha256, m_radioSha512}) {
    digests->addButton(radio);
  }
  m_checkUseFolder = MakeNamed<QCheckBox>(kConfSignUseFolder, this);
  m_editFolder = MakeNamed<QLineEdit>(kConfSignFolder, this);
  m_editFolder->setMaxLength(kFolderLength);
  // Enabled, the folder edit keeps its own colours; disabled it takes the page's grey.
  QPalette editPalette = m_editFolder->palette();
  editPalette.setColor(QPalette::Disabled, QPalette::Base, CMyPropertySheet::BackgroundColor());
  m_editFolder->setPalette(editPalette);
  m_buttonBrowse = MakeNamed<QPushButton>(kConfSignBrowse, this);
  m_buttonBrowse->setText(QStringLiteral("..."));
  m_buttonSave = MakeNamed<QPushButton>(kConfSignSave, this);

  // The value-dependent places are set with the language texts; these are fixed.
  m_labelSubjectCaption->setGeometry(30, 80, 100, 20);
  m_labelSubject->setGeometry(135, 80, 430, 20);
  m_labelIssuerCaption->setGeometry(30, 105, 100, 20);
  m_labelIssuer->setGeometry(135, 105, 430, 20);
  m_labelValidity->setGeometry(30, 130, 535, 20);
  m_marker->setGeometry(0, 0, 0, 0);
  m_checkNoComments->setGeometry(27, 225, 18, 20);
  m_labelNoComments->setGeometry(47, 225, 520, 20);
  m_radioSha1->setGeometry(27, 255, 540, 20);
  m_radioSha256->setGeometry(27, 280, 540, 20);
  m_radioSha512->setGeometry(27, 305, 540, 20);
  m_editFolder->setGeometry(45, 362, 470, 24);
  m_buttonBrowse->setGeometry(522, 362, 40, 24);
  m_buttonSave->setGeometry(372, 420, 190, 28);

  connect(m_buttonChoose, &QPushButton::clicked, this, [this] { OnBnClickedButton5(); });
  connect(m_buttonShow, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });
  // The check boxes use clicked because setChecked does not emit it; otherwise loading a box in
  // OnShowWindow would run ReadControls while the other controls still hold old values.
  connect(m_checkUseCertificate, &QCheckBox::clicked, this, [this] { OnBnClickedCheck4(); });
  connect(m_checkUseFolder, &QCheckBox::clicked, this, [this] { OnBnClickedCheck8(); });
  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonBrowse, &QPushButton::clicked, this, [this] { OnBnClickedButton4(); });
  OnInitDialog();
  WriteAppLog(u"end CPropageConfSign::CPropageConfSign");
}

// Runs once, from the constructor, so the application's settings must be loaded before the page is
// made. Without a stored hash, or with the default certificate switched off, m_cert stays empty,
// the names and dates stay blank and the marker stays disabled.
void CPropageConfSign::OnInitDialog() {
  WriteAppLog(u"start CPropageConfSign::OnInitDialog");
  const CKorvandelApp& app = Host().App();
  if (!app.m_strDefaultCertHash.empty() && app.m_bUseDefaultCert != 0) {
    m_description = m_cert.GetCertificate(app.m_defaultCertDer);
    m_strSubject = m_cert.GetShortCertificateName();
    m_strIssuer = m_cert.GetShortIssuerName();
    m_strValidFrom = m_cert.GetShortDateFrom();
    m_strValidTo = m_cert.GetShortDateTo();
    m_marker->setEnabled(true);
  }
  WriteAppLog(u"end CPropageConfSign::OnInitDialog");
}

void CPropageConfSign::OnShowWindow(bool show) {
  WriteAppLog(u"start CPropageConfSign::OnShowWindow");
  const CKorvandelApp& app = Host().App();
  if (show) {
    m_labelSubject->setText(ToQString(m_strSubject));
    m_labelIssuer->setText(ToQString(m_strIssuer));
    m_bUseDefaultCert = app.m_bUseDefaultCert;
    m_strDefaultCertHash = app.m_strDefaultCertHash;
    m_bUseDefaultFolder = app.m_bUseDefaultFolder;
    m_strDefaultFolder = app.m_strDefaultFolder;
    m_bXmlComments = app.m_bXmlComments;
    m_checkUseCertificate->setChecked(m_bUseDefaultCert != 0);
    // Must come before SetLanguageTexts below, since this also sets the marker that
    // ShowValidityLine reads.
    EnableCertificateControls(m_bUseDefaultCert != 0);
    m_checkUseFolder->setChecked(m_bUseDefaultFolder != 0);
    EnableFolderControls(m_bUseDefaultFolder != 0);
    // Exactly one of the three conditions is true. A value of 3 checks SHA-512, while 0, 2 or any
    // other unlisted value falls to SHA-1. The button group unchecks the previous choice when the
    // new one is checked.
    m_radioSha256->setChecked(app.m_nHashType == 1);
    m_radioSha512->setChecked(app.m_nHashType == 3);
    m_radioSha1->setChecked(app.m_nHashType != 1 && app.m_nHashType != 3);
    // Despite the field's name, a nonzero value ticks the box for XML without comments.
    m_checkNoComments->setChecked(m_bXmlComments != 0);
    m_editFolder->setText(ToQString(m_strDefaultFolder));
    m_labelValidity->show();
    SetLanguageTexts();
  } else {
    OfferToSave();
  }
  WriteAppLog(u"end CPropageConfSign::OnShowWindow");
}

void CPropageConfSign::OfferToSave() {
  // Edits live in the controls until they are read, so the comparison below would miss them
  // without this call.
  ReadControls();
  // Yes saves exactly as "Save changes" does; No leaves the application object as it is.
  if (DiffersFromApplication()) {
    if (AskToSave(Text(14).text, Text(13).text)) {
      OnBnClickedButton1();
    }
  }
}

int CPropageConfSign::CheckedHashType() const {
  if (m_radioSha256->isChecked()) {
    return 1;
  }
  return m_radioSha512->isChecked() ? 3 : 0;
}

// Expects ReadControls to have run. The hashes count only when both sides use a certificate: with
// the box off on both, a different held certificate is no change. The folder counts even while its
// box is off. The digest is compared as shown, so a stored 2, which appears as SHA-1, equals a
// checked SHA-1 and raises no question.
bool CPropageConfSign::DiffersFromApplication() const {
  const CKorvandelApp& app = Host().App();
  return m_bUseDefaultCert != app.m_bUseDefaultCert ||
         (m_bUseDefaultCert != 0 && app.m_bUseDefaultCert != 0 &&
          m_strDefaultCertHash != app.m_strDefaultCertHash) ||
         m_bUseDefaultFolder != app.m_bUseDefaultFolder || m_bXmlComments != app.m_bXmlComments ||
         m_strDefaultFolder != app.m_strDefaultFolder ||
         CheckedHashType() != ShownHashType(app.m_nHashType);
}

void CPropageConfSign::ReadControls() {
  m_bUseDefaultCert = m_checkUseCertificate->isChecked() ? 1 : 0;
  // The hash comes from the description of the held certificate, not from a control, and replaces
  // the one OnShowWindow copied from the application object.
  m_strDefaultCertHash = WithoutBlanks(m_description.hash);
  m_bUseDefaultFolder = m_checkUseFolder->isChecked() ? 1 : 0;
  m_bXmlComments = m_checkNoComments->isChecked() ? 1 : 0;
  m_strDefaultFolder = ToU16(m_editFolder->text());
  // A folder ends in a slash: "/home/docs" becomes "/home/docs/". An empty text stays empty, as
  // adding the slash would turn "no folder" into the root directory.
  if (!m_strDefaultFolder.empty() && m_strDefaultFolder.back() != u'/') {
    m_strDefaultFolder += u'/';
  }
}

void CPropageConfSign::OnBnClickedButton1() {
  WriteAppLog(u"start CPropageConfSign::OnBnClickedButton1");
  CKorvandelApp& app = Host().App();
  ReadControls();
  // Compares old with new, so it must run before the application's values are overwritten below.
  // With the box ticked, a changed hash asks for a reload, and so does an unchanged, non-empty
  // hash whose use was off until now. Switching the certificate off asks for none.
  if (m_bUseDefaultCert != 0 &&
      (m_strDefaultCertHash != app.m_strDefaultCertHash ||
       (app.m_bUseDefaultCert == 0 && !m_strDefaultCertHash.empty()))) {
    app.m_nCertChanged = kBothSigningPagesReload;
  }
  app.m_nHashType = CheckedHashType();
  app.m_bUseDefaultCert = m_bUseDefaultCert;
  app.m_strDefaultCertHash = m_strDefaultCertHash;
  app.m_bUseDefaultFolder = m_bUseDefaultFolder;
  app.m_strDefaultFolder = m_strDefaultFolder;
  app.m_bXmlComments = m_bXmlComments;
  app.m_defaultCertDer = m_cert.Der();
  app.SaveSign(1);
  // The chooser changes only the labels, and OnShowWindow fills them from these two strings.
  // Taking them over here makes the next show display the saved certificate's names.
  m_strSubject = ToU16(m_labelSubject->text());
  m_strIssuer = ToU16(m_labelIssuer->text());
  WriteAppLog(u"end CPropageConfSign::OnBnClickedButton1");
}

// Replaces the held certificate if the chooser is accepted; the application object is untouched
// until a save. After a cancel the lines below just show the held certificate again.
void CPropageConfSign::OnBnClickedButton5() {
  WriteAppLog(u"start CPropageConfSign::OnBnClickedButton5");
  CDialogSelectCert chooser(this);
  chooser.m_inUseDer = m_cert.Der();
  if (chooser.exec() == QDialog::Accepted) {
    m_cert.SetCertificate(chooser.m_cert.Der());
    m_description = chooser.m_description;
  }
  const std::u16string subject = m_cert.GetShortCertificateName();
  m_labelSubject->setText(ToQString(subject));
  m_labelIssuer->setText(ToQString(m_cert.GetShortIssuerName()));
  m_strValidFrom = m_cert.GetShortDateFrom();
  m_strValidTo = m_cert.GetShortDateTo();
  m_labelValidity->setText(ToQString(FormatTexts(Text(5).text, {m_strValidFrom, m_strValidTo})));
  // An empty subject is taken as having no certificate to show.
  m_buttonShow->setEnabled(!subject.empty());
  WriteAppLog(u"end CPropageConfSign::OnBnClickedButton5");
}

void CPropageConfSign::OnBnClickedButton3() {
  WriteAppLog(u"start CPropageConfSign::OnBnClickedButton3");
  if (m_cert.HasCertificate()) {
    const std::vector<uint8_t>& der = m_cert.Der();
    // The viewer is given the certificate as Base64 text of its DER bytes.
    SaveCert(EncodeBase64W(der.data(), static_cast<int>(der.size())));
  }
  WriteAppLog(u"end CPropageConfSign::OnBnClickedButton3");
}

void CPropageConfSign::OnBnClickedCheck4() {
  WriteAppLog(u"start CPropageConfSign::OnBnClickedCheck4");
  // Refreshes every working copy, not just the one for this box; the application object stays as
  // it is.
  ReadControls();
  EnableCertificateControls(m_bUseDefaultCert != 0);
  WriteAppLog(u"end CPropageConfSign::OnBnClickedCheck4");
}

void CPropageConfSign::OnBnClickedCheck8() {
  WriteAppLog(u"start CPropageConfSign::OnBnClickedCheck8");
  ReadControls();
  EnableFolderControls(m_bUseDefaultFolder != 0);
  WriteAppLog(u"end CPropageConfSign::OnBnClickedCheck8");
}

void CPropageConfSign::OnBnClickedButton4() {
  WriteAppLog(u"start CPropageConfSign::OnBnClickedButton4");
  const std::u16string folder =
      BrowseForFolder(g_pScreenTexts[ScreenTextKind::CommonMessages][11].text, this);
  // An empty result means no folder was picked, so the present text stays. The trailing slash is
  // added later by ReadControls.
  if (!folder.empty()) {
    m_editFolder->setText(ToQString(folder));
  }
  WriteAppLog(u"end CPropageConfSign::OnBnClickedButton4");
}

// The check box itself is left out, since disabling it would leave no way to switch the group back
// on.
void CPropageConfSign::EnableCertificateControls(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_buttonShow, m_buttonChoose, m_labelSubject, m_labelIssuer,
                                       m_marker, m_labelSubjectCaption, m_labelIssuerCaption,
                                       m_labelValidity}) {
    control->setEnabled(enabled);
  }
}

void CPropageConfSign::EnableFolderControls(bool enabled) {
  m_editFolder->setEnabled(enabled);
  m_buttonBrowse->setEnabled(enabled);
}

void CPropageConfSign::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  SetHeadingLanguage(g_nLanguage);
  PlaceControls();
  m_checkUseCertificate->setText(ToQString(Text(1).text));
  m_labelSubjectCaption->setText(ToQString(Text(2).text));
  m_labelIssuerCaption->setText(ToQString(Text(3).text));
  m_buttonChoose->setText(ToQString(Text(6).text));
  m_buttonShow->setText(ToQString(Text(7).text));
  m_labelNoComments->setText(ToQString(Text(8).text));
  m_radioSha1->setText(ToQString(Text(9).text));
  m_radioSha256->setText(ToQString(Text(10).text));
  m_radioSha512->setText(ToQString(Text(11).text));
  m_checkUseFolder->setText(ToQString(Text(12).text));
  m_buttonSave->setText(ToQString(Text(13).text));
  // The sentence is rebuilt from the stored dates, so it changes language without reading the
  // certificate again.
  ShowValidityLine();
}

void CPropageConfSign::ShowValidityLine() {
  m_labelValidity->setText(ToQString(m_marker->isEnabled()
                                         ? FormatTexts(Text(5).text, {m_strValidFrom, m_strValidTo})
                                         : Text(4).text));
}

void CPropageConfSign::PlaceControls() {
  // The widths come from the language's values; halves are whole-number halves.
  const int subjectValue = Text(2).value;
  // The buttons follow the middle of the frame, whose width is the same value plus 300. For a
  // value of 101 half is 50, the frame is 401 wide, and the buttons start at 142 and 222; at 77
  // wide each, that leaves a gap of 3.
  const unsigned half = static_cast<unsigned>(subjectValue) / 2;
  m_checkUseCertificate->setGeometry(27, 47, Text(1).value, 16);
  m_frameCertificate->setGeometry(18, 54, subjectValue + 300, 150);
  m_buttonChoose->setGeometry(static_cast<int>(half) + 92, 163, 77, 23);
  m_buttonShow->setGeometry(static_cast<int>(half) + 172, 163, 77, 23);
  m_checkUseFolder->setGeometry(27, 338, Text(12).value, 16);
  // The box spans 47 to 63 and so crosses the frame's top edge at 54; it has to lie above the
  // frame to cover the line.
  m_checkUseCertificate->raise();
}
