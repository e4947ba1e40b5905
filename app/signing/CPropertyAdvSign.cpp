/*
 * Builds and drives the advanced signing page: a file list with a mode for each row, the signature
 * file, form, commitment, policy, certificate and time-stamp server. The constructor makes the
 * widgets, connects them, creates the stage runner and ends with OnInitDialog, which fills in the
 * start values. Whenever the page appears, OnShowWindow takes over server and certificate changes
 * flagged in the application object and then brings the texts to the current language. A row's
 * mode and form live as item data in its second cell. SetRunState switches the page between idle
 * and running.
 */
#include "CPropertyAdvSign.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "AnalizeSign.h"
#include "AppLog.h"
#include "CDialogSelectCert.h"
#include "CEditList.h"
#include "CPropertyEasy.h"
#include "CertificateViewer.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "DocumentOpening.h"
#include "FileChoosers.h"
#include "KorvandelApp.h"
#include "NamedWidget.h"
#include "PageHost.h"
#include "PageIds.h"
#include "PanelLook.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SignJob.h"
#include "SigningPageParts.h"
#include "SigningPaths.h"
#include "TextConversions.h"
#include "TsaServerList.h"

namespace {

constexpr int kPageWidth = 597;
constexpr int kPageHeight = 494;
constexpr int kSignatureFileLength = 260;
constexpr int kCredentialLength = 32;
// m_nTsaChanged and m_nCertChanged: the bit of this page.
constexpr int kTsaChangedBit = 0x010;
constexpr int kCertChangedBit = 0x2;
// The EPES box's policy choices and description label.
constexpr int kImpliedPolicyText = 0;
constexpr int kIndicatedPolicyText = 39;
constexpr int kPolicyDescriptionText = 64;
// The least width of the description label, and the right edge of the policy fields.
constexpr int kDescriptionLabelWidth = 36;
constexpr int kPolicyBoxRight = 579;
// Item data of a row's mode cell: the mode, and the form the analysis gave its file.
constexpr int kModeRole = Qt::UserRole;
constexpr int kFormRole = Qt::UserRole + 1;
// The three headings placed by the language's widths, 16 pixels high.
constexpr QPoint kFileListLabelAt(19, 1);
constexpr QPoint kCertificateLabelAt(19, 331);
constexpr QPoint kTsaLabelAt(312, 331);

// The table is read at each call, so a text fetched after a language change comes from the table
// in force then. The entry numbers used on this page all count within the PropertyAdvSign block.
const TextEntry& AdvText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyAdvSign][entry]; }

// Call it before making the controls that lie inside the frame: Qt stacks later children above
// earlier ones, so a frame made afterwards would lie over them.
QFrame* MakeFrame(QWidget* parent, const QRect& place) {
  auto* frame = MakeNamed<QFrame>(nullptr, parent);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setGeometry(place);
  return frame;
}

}  // namespace

// The order matters: widgets first, then the connections that capture them, then the runner, and
// OnInitDialog last, because it fills and measures widgets that must already exist with their
// sizes. The job is shared, while the request and server entry it points to during a run belong to
// the page.
CPropertyAdvSign::CPropertyAdvSign(PageHost& host, QWidget* parent)
    : KorvandelPage(parent), m_host(host), m_job(std::make_shared<SignJob>(host.App())) {
  WriteAppLog(u"start CPropertyAdvSign::CPropertyAdvSign");
  setFixedSize(kPageWidth, kPageHeight);
  UsePanelLook(*this);

  MakeFrame(this, QRect(10, 9, 577, 147));
  m_labelFileList = MakeNamed<QLabel>(kAdvFileListLabel, this);
  // The heading lies across the top edge of its frame, from y 1 to 16 over an edge at 9, so it
  // needs a filled background to keep the line from running through the words.
  m_labelFileList->setAutoFillBackground(true);
  m_list = MakeNamed<CEditList>(kAdvFileList, this);
  m_list->setColumnCount(2);
  m_list->setGeometry(20, 22, 420, 124);
  m_buttonAddFile = MakeNamed<QPushButton>(kAdvAddFile, this);
  m_buttonAddFile->setGeometry(448, 22, 130, 28);
  m_buttonRemoveFile = MakeNamed<QPushButton>(kAdvRemoveFile, this);
  m_buttonRemoveFile->setGeometry(448, 56, 130, 28);
  m_buttonShowDocument = MakeNamed<QPushButton>(kAdvShowDocument, this);
  m_buttonShowDocument->setGeometry(448, 118, 130, 28);

  m_labelSignature = MakeNamed<QLabel>(kAdvSignatureLabel, this);
  m_labelSignature->setGeometry(12, 166, 70, 20);
  m_editSignature = MakeNamed<QLineEdit>(kAdvSignatureFile, this);
  m_editSignature->setMaxLength(kSignatureFileLength);
  m_editSignature->setGeometry(85, 164, 455, 24);
  m_buttonBrowseSignature = MakeNamed<QPushButton>(kAdvBrowseSignature, this);
  m_buttonBrowseSignature->setText(QStringLiteral("..."));
  m_buttonBrowseSignature->setGeometry(545, 164, 42, 24);
  m_checkAddToFile = MakeNamed<QCheckBox>(kAdvAddToFile, this);
  m_checkAddToFile->setGeometry(85, 192, 400, 20);

  m_labelForm = MakeNamed<QLabel>(kAdvFormLabel, this);
  m_labelForm->setGeometry(12, 218, 200, 18);
  m_comboForm = MakeNamed<QComboBox>(kAdvForm, this);
  m_comboForm->setGeometry(12, 236, 200, 24);
  m_labelCommitment = MakeNamed<QLabel>(kAdvCommitmentLabel, this);
  m_labelCommitment->setGeometry(225, 218, 230, 18);
  m_comboCommitment = MakeNamed<QComboBox>(kAdvCommitment, this);
  m_comboCommitment->setGeometry(225, 236, 230, 24);

  MakeFrame(this, QRect(10, 270, 577, 55));
  m_checkEpes = MakeNamed<QCheckBox>(kAdvEpes, this);
  m_checkEpes->setText(QStringLiteral("EPES"));
  m_checkEpes->setAutoFillBackground(true);
  m_checkEpes->setGeometry(18, 262, 62, 16);
  m_radioImplied = MakeNamed<QRadioButton>(kAdvImplied, this);
  m_radioImplied->setGeometry(100, 262, 150, 16);
  m_radioImplied->setAutoFillBackground(true);
  m_radioIndicated = MakeNamed<QRadioButton>(kAdvIndicated, this);
  m_radioIndicated->setGeometry(260, 262, 100, 16);
  m_radioIndicated->setAutoFillBackground(true);
  // The group makes the two policy choices exclude each other and reports a click on either
  // through one signal. Id 0 is the implied policy, id 1 the indicated one.
  auto* policyGroup = new QButtonGroup(this);
  policyGroup->addButton(m_radioImplied, 0);
  policyGroup->addButton(m_radioIndicated, 1);
  m_radioImplied->setChecked(true);
  m_labelOid = MakeNamed<QLabel>(kAdvOidLabel, this);
  m_labelOid->setText(QStringLiteral("OID:"));
  m_labelOid->setGeometry(18, 290, 32, 20);
  m_editOid = MakeNamed<QLineEdit>(kAdvOid, this);
  m_editOid->setGeometry(50, 288, 140, 24);
  m_labelUrl = MakeNamed<QLabel>(kAdvUrlLabel, this);
  m_labelUrl->setText(QStringLiteral("URL:"));
  m_labelUrl->setGeometry(198, 290, 32, 20);
  m_editUrl = MakeNamed<QLineEdit>(kAdvUrl, this);
  m_editUrl->setGeometry(230, 288, 180, 24);
  m_labelDescription = MakeNamed<QLabel>(kAdvDescriptionLabel, this);
  m_labelDescription->setGeometry(418, 290, kDescriptionLabelWidth, 20);
  m_editDescription = MakeNamed<QLineEdit>(kAdvDescription, this);
  m_editDescription->setGeometry(455, 288, kPolicyBoxRight - 455, 24);

  MakeFrame(this, QRect(10, 339, 292, 118));
  m_labelCertificate = MakeNamed<QLabel>(kAdvCertificateHeading, this);
  m_labelCertificate->setAutoFillBackground(true);
  m_labelSubjectCaption = MakeNamed<QLabel>(kAdvSubjectCaption, this);
  m_labelSubjectCaption->setGeometry(20, 352, 78, 18);
  m_labelSubject = MakeNamed<QLabel>(kAdvSubject, this);
  m_labelSubject->setGeometry(100, 352, 198, 18);
  m_labelIssuerCaption = MakeNamed<QLabel>(kAdvIssuerCaption, this);
  m_labelIssuerCaption->setGeometry(20, 372, 78, 18);
  m_labelIssuer = MakeNamed<QLabel>(kAdvIssuer, this);
  m_labelIssuer->setGeometry(100, 372, 198, 18);
  m_labelValidity = MakeNamed<QLabel>(kAdvValidity, this);
  m_labelValidity->setGeometry(20, 392, 278, 18);
  // Zero-sized, so it draws nothing; ShowValidityLine reads its hidden state before it shows any
  // dates.
  m_marker = MakeNamed<QLabel>(nullptr, this);
  m_marker->setGeometry(0, 0, 0, 0);
  m_buttonChange = MakeNamed<QPushButton>(kAdvChange, this);
  m_buttonChange->setGeometry(20, 422, 100, 26);
  m_buttonShow = MakeNamed<QPushButton>(kAdvShow, this);
  m_buttonShow->setGeometry(126, 422, 100, 26);

  MakeFrame(this, QRect(305, 339, 282, 118));
  m_labelTsa = MakeNamed<QLabel>(kAdvTsaHeading, this);
  m_labelTsa->setAutoFillBackground(true);
  m_comboTsa = MakeNamed<QComboBox>(kAdvTsaList, this);
  m_comboTsa->setGeometry(315, 352, 262, 24);
  m_checkAuthorisation = MakeNamed<QCheckBox>(kAdvAuthorisation, this);
  m_checkAuthorisation->setGeometry(315, 380, 262, 18);
  m_labelLogin = MakeNamed<QLabel>(kAdvLoginLabel, this);
  m_labelLogin->setGeometry(315, 404, 95, 20);
  m_editLogin = MakeNamed<QLineEdit>(kAdvLogin, this);
  m_editLogin->setMaxLength(kCredentialLength);
  m_editLogin->setGeometry(412, 402, 165, 24);
  m_labelPassword = MakeNamed<QLabel>(kAdvPasswordLabel, this);
  m_labelPassword->setGeometry(315, 430, 95, 20);
  m_editPassword = MakeNamed<QLineEdit>(kAdvPassword, this);
  m_editPassword->setMaxLength(kCredentialLength);
  m_editPassword->setEchoMode(QLineEdit::Password);
  m_editPassword->setGeometry(412, 428, 165, 24);

  m_buttonSimpleView = MakeNamed<QPushButton>(kAdvSimpleView, this);
  m_buttonSimpleView->setGeometry(10, 462, 170, 28);
  m_labelStatus = MakeNamed<QLabel>(kAdvStatus, this);
  m_labelStatus->setGeometry(190, 465, 255, 22);
  m_labelStatus->hide();
  m_buttonSign = MakeNamed<QPushButton>(kAdvSign, this);
  m_buttonSign->setGeometry(455, 461, 132, 30);
  // These six sit on frame borders. Raising them once all widgets exist keeps them above the
  // frames, whatever the order of creation was.
  for (QWidget* title : std::initializer_list<QWidget*>{m_labelFileList, m_checkEpes, m_radioImplied,
                                                        m_radioIndicated, m_labelCertificate, m_labelTsa}) {
    title->raise();
  }

  connect(m_buttonAddFile, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonShowDocument, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });
  connect(m_buttonRemoveFile, &QPushButton::clicked, this, [this] { OnBnClickedButton4(); });
  connect(m_buttonBrowseSignature, &QPushButton::clicked, this, [this] { OnBnClickedButton7(); });
  connect(m_buttonChange, &QPushButton::clicked, this, [this] { OnBnClickedButton6(); });
  connect(m_buttonShow, &QPushButton::clicked, this, [this] { OnBnClickedButton14(); });
  connect(m_buttonSimpleView, &QPushButton::clicked, this, [this] { OnBnClickedButton9(); });
  // The signal activated comes only from a choice by the user, not from filling the list in code.
  // OnShowWindow therefore calls the handler itself after a refill.
  connect(m_comboTsa, &QComboBox::activated, this, [this] { OnCbnSelchangeCombo3(); });
  // Likewise clicked is not sent by setChecked, which is why ShowServerCredentials enables or
  // disables the fields itself.
  connect(m_checkAuthorisation, &QCheckBox::clicked, this, [this] { OnBnClickedCheck1(); });
  connect(m_checkAddToFile, &QCheckBox::clicked, this, [this] { OnBnClickedCheck6(); });
  connect(m_checkEpes, &QCheckBox::clicked, this, [this] { OnBnClickedPolicy(); });
  connect(policyGroup, &QButtonGroup::idClicked, this, [this] { OnBnClickedPolicy(); });
  connect(m_buttonSign, &QPushButton::clicked, this, [this] { OnBnClickedButton10(); });
  // A choice in a row's drop-down sets the row's mode; the text shown follows it.
  m_list->m_endOfEditing = [this](int row, int column, const std::optional<QString>& text) {
    // Only the mode column counts, and an edit that ended without a text changes nothing.
    if (row < 0 || column != 1 || !text) {
      return;
    }
    for (RowMode mode : {RowMode::File, RowMode::Enveloping, RowMode::Xml}) {
      // The choice is recognised by its text in the current language, so the drop-down must offer
      // exactly what ModeText gives. A text that matches no mode leaves the row as it was.
      if (*text == ModeText(mode)) {
        SetRowMode(row, mode);
      }
    }
  };

  // The callback uses this page, so the runner must not outlive it; the destructor therefore ends
  // the runner before the other members go.
  m_runner = std::make_unique<SignStageRunner>(
      [this](int step, SignStageOutcome outcome) { OnTimer(step, outcome); });
  OnInitDialog();
  WriteAppLog(u"end CPropertyAdvSign::CPropertyAdvSign");
}

CPropertyAdvSign::~CPropertyAdvSign() {
  // The worker reads the request and the time-stamp entry through the job: it is stopped and
  // joined first.
  m_runner.reset();
}

// Sets the values the page starts with. Most captions are not set here but by SetLanguageTexts
// when the page is shown.
void CPropertyAdvSign::OnInitDialog() {
  WriteAppLog(u"start CPropertyAdvSign::OnInitDialog");
  const CKorvandelApp& app = m_host.App();
  // The paths take three quarters of the list's inner width, the modes the rest.
  m_list->horizontalHeader()->setStretchLastSection(true);
  // Depends on the size given in the constructor. With a frame of 1 pixel, for example, it is (420
  // - 2) * 3 / 4 = 313, and the stretched last column takes what remains.
  m_list->setColumnWidth(0, (m_list->width() - 2 * m_list->frameWidth()) * 3 / 4);
  m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
  // Form names are the same in every language, so SetLanguageTexts leaves this list alone.
  for (const char* form : {"XAdES-BES", "XAdES-T", "XAdES-T + XAdES-X-L", "XAdES-X-L"}) {
    m_comboForm->addItem(QString::fromLatin1(form));
  }
  m_comboForm->setCurrentIndex(0);
  m_comboCommitment->addItem(QStringLiteral("-----------------------"));
  // The dashes hold index 0, no commitment, so entries 27 to 32 land on indexes 1 to 6, the same
  // numbers AdvSignRequest uses for the commitment type. Another order here would shift that
  // match.
  for (int entry = 27; entry <= 32; ++entry) {
    m_comboCommitment->addItem(ToQString(AdvText(entry).text));
  }
  m_comboCommitment->setCurrentIndex(0);
  if (app.m_bUseDefaultFolder != 0) {
    m_editSignature->setText(ToQString(app.m_strDefaultFolder));
  }
  // Must come before the default certificate is applied, since ApplyCertificate turns the button
  // on again when it finds a subject.
  m_buttonShow->setEnabled(false);
  if (app.m_bUseDefaultCert != 0 && !app.m_strDefaultCertHash.empty()) {
    ApplyDefaultCertificate();
  }
  FillServerList();
  // The first server is the one shown after filling; -1 stands for an empty list.
  ShowServerCredentials(m_comboTsa->count() > 0 ? 0 : -1);
  EnablePolicyFields();
  WriteAppLog(u"end CPropertyAdvSign::OnInitDialog");
}

void CPropertyAdvSign::FillServerList() { FillTsaServerList(*m_comboTsa, m_host.App()); }

// Replaces whatever was typed into login and password with the values stored for the server. The
// box is ticked when the server has credentials, and the fields follow the box.
void CPropertyAdvSign::ShowServerCredentials(int index) {
  const TsaCredentials credentials = TsaServerCredentials(m_host.App(), index);
  m_checkAuthorisation->setChecked(credentials.Any());
  EnableCredentials(credentials.Any());
  m_editLogin->setText(ToQString(credentials.login));
  m_editPassword->setText(ToQString(credentials.password));
}

void CPropertyAdvSign::EnableCredentials(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_labelLogin, m_labelPassword, m_editLogin, m_editPassword}) {
    control->setEnabled(enabled);
  }
}

void CPropertyAdvSign::showEvent(QShowEvent* event) {
  KorvandelPage::showEvent(event);
  OnShowWindow();
}

// Runs at every show event. The change flags are bit sets in the application object in which this
// page has one bit of its own, so it acts on that bit and clears only that one.
void CPropertyAdvSign::OnShowWindow() {
  WriteAppLog(u"start CPropertyAdvSign::OnShowWindow");
  CKorvandelApp& app = m_host.App();
  if ((app.m_nTsaChanged & kTsaChangedBit) != 0) {
    FillServerList();
    // The refill sends no activated signal, so the credentials of the server now selected are
    // fetched here.
    OnCbnSelchangeCombo3();
    // Example: 0x013 becomes 0x003; the remaining bits stay set.
    app.m_nTsaChanged &= ~kTsaChangedBit;
  }
  if ((app.m_nCertChanged & kCertChangedBit) != 0 && app.m_bUseDefaultCert != 0) {
    ApplyDefaultCertificate();
  }
  // Cleared even when no default certificate is in use, so an old change is not applied later,
  // when the default is switched on again.
  app.m_nCertChanged &= ~kCertChangedBit;
  // A page that shows up idle lets the sections work; a run keeps them off.
  if (!m_bRunning) {
    m_host.SetNavigationEnabled(true);
  }
  SetLanguageTexts();
  WriteAppLog(u"end CPropertyAdvSign::OnShowWindow");
}

// Does its work only when the language differs from the one last applied, so calling it at every
// show costs little. It also has to respect a running job, whose button and status texts differ
// from the idle ones.
void CPropertyAdvSign::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  // Rows show their mode in the new language; the drop-downs offer the new texts.
  for (int row = 0; row < m_list->rowCount(); ++row) {
    // The mode comes from the cell's item data, not from its text, so it survives the change of
    // language.
    m_list->SetCellText(row, 1, ModeText(ModeOfRow(row)));
    OfferModes(row);
  }
  // A generic lambda, because labels, buttons and boxes each have their own setText without a
  // common base that declares it.
  const auto set = [](auto* control, int entry) { control->setText(ToQString(AdvText(entry).text)); };
  set(m_labelFileList, 1);
  m_list->setHorizontalHeaderLabels({ToQString(AdvText(2).text), ToQString(AdvText(3).text)});
  set(m_buttonShowDocument, 4);
  set(m_buttonAddFile, 5);
  set(m_buttonRemoveFile, 6);
  set(m_labelSignature, 7);
  set(m_checkAddToFile, 8);
  set(m_labelForm, 9);
  set(m_labelCommitment, 10);
  set(m_labelCertificate, 11);
  set(m_labelSubjectCaption, 12);
  set(m_labelIssuerCaption, 13);
  set(m_buttonChange, 16);
  set(m_buttonShow, 17);
  set(m_labelTsa, 18);
  set(m_checkAuthorisation, 19);
  set(m_labelLogin, 20);
  set(m_labelPassword, 21);
  set(m_buttonSimpleView, 22);
  // The EPES box: its name and the OID and URL labels are the same in every language.
  set(m_radioImplied, kImpliedPolicyText);
  set(m_radioIndicated, kIndicatedPolicyText);
  set(m_labelDescription, kPolicyDescriptionText);
  set(m_buttonSign, m_bRunning ? 51 : 23);
  // A language change in the middle of a run must keep the status of the current step: entry 54
  // for the time stamp, 55 for the validation data, 52 for any other step.
  if (m_bRunning) {
    set(m_labelStatus, m_nRunningStep == kAdvTimeStampStep ? 54 : m_nRunningStep == kAdvValidationDataStep ? 55 : 52);
  }
  PlaceLabels();
  // The line is put together from a translated format and the stored dates, so it has to be built
  // again.
  ShowValidityLine();
  // Remembered first, because removing items moves the selection. Item 0, the dashes, is never
  // removed; the six texts are added back in the same order, so the old index still means the same
  // commitment.
  const int commitment = m_comboCommitment->currentIndex();
  while (m_comboCommitment->count() > 1) {
    m_comboCommitment->removeItem(m_comboCommitment->count() - 1);
  }
  for (int entry = 27; entry <= 32; ++entry) {
    m_comboCommitment->addItem(ToQString(AdvText(entry).text));
  }
  m_comboCommitment->setCurrentIndex(commitment);
  update();
}

// The headings take their widths from the value stored with each text, which must fit the words:
// their filled background covers that much of the frame line. Call this after the texts are set,
// since the description label is measured by its current text.
void CPropertyAdvSign::PlaceLabels() {
  m_labelFileList->setGeometry(QRect(kFileListLabelAt, QSize(AdvText(1).value, 16)));
  m_labelCertificate->setGeometry(QRect(kCertificateLabelAt, QSize(AdvText(11).value, 16)));
  m_labelTsa->setGeometry(QRect(kTsaLabelAt, QSize(AdvText(18).value, 16)));
  // The policy description's label takes the width its word needs; its field the rest of the box.
  const QRect label = m_labelDescription->geometry();
  // Example: a word 60 pixels wide gives a label of 62, so the field starts at 418 + 62 + 1 = 481
  // and is 579 - 481 = 98 wide. A word of up to 34 pixels keeps the least width of 36 and the
  // constructor's layout, a field from 455 with a width of 124.
  const int labelWidth =
      std::max(kDescriptionLabelWidth, m_labelDescription->fontMetrics().horizontalAdvance(m_labelDescription->text()) + 2);
  m_labelDescription->setGeometry(label.x(), label.y(), labelWidth, label.height());
  const QRect field = m_editDescription->geometry();
  const int fieldLeft = label.x() + labelWidth + 1;
  m_editDescription->setGeometry(fieldLeft, field.y(), kPolicyBoxRight - fieldLeft, field.height());
}

void CPropertyAdvSign::ShowValidityLine() {
  // One known date is enough to show the line with dates; the other is then filled in as empty
  // text.
  const bool known = !m_marker->isHidden() && (!m_strValidFrom.empty() || !m_strValidTo.empty());
  m_labelValidity->setText(ToQString(known ? FormatTexts(AdvText(15).text, {m_strValidFrom, m_strValidTo})
                                           : AdvText(14).text));
}

// The numeric values of RowMode are used directly as entry numbers of the page's texts.
// Renumbering the enum or the texts alone would show wrong names.
QString CPropertyAdvSign::ModeText(RowMode mode) const { return ToQString(AdvText(static_cast<int>(mode)).text); }

int CPropertyAdvSign::RowCount() const { return m_list->rowCount(); }

// A row without a second cell counts as a plain file.
RowMode CPropertyAdvSign::ModeOfRow(int row) const {
  const QTableWidgetItem* cell = m_list->item(row, 1);
  return cell != nullptr ? static_cast<RowMode>(cell->data(kModeRole).toInt()) : RowMode::File;
}

// Derives the choices from the form AddFile stored. Form 0 offers File alone; form 1, XML without
// a signature, offers Enveloping, File and Xml; form 2 and above offers File and Xml, so a
// document that is already signed cannot become the enveloping one.
std::vector<RowMode> CPropertyAdvSign::OfferedModes(int row) const {
  const QTableWidgetItem* cell = m_list->item(row, 1);
  const int form = cell != nullptr ? cell->data(kFormRole).toInt() : 0;
  std::vector<RowMode> modes;
  if (form == 1) {
    modes.push_back(RowMode::Enveloping);
  }
  modes.push_back(RowMode::File);
  if (form > 0) {
    modes.push_back(RowMode::Xml);
  }
  return modes;
}

void CPropertyAdvSign::OfferModes(int row) {
  QStringList choices;
  for (RowMode mode : OfferedModes(row)) {
    choices << ModeText(mode);
  }
  // The newest drop-down of a cell wins, so rows that moved up get theirs again.
  const CellRange range{1, 1, row, row};
  m_list->SetCurrentRange(&range);
  m_list->AddComboEditor(choices);
  m_list->SetCurrentRange(nullptr);
}

// Changes the stored mode and the visible text together, so that the two cannot drift apart. It
// does not test the mode against OfferedModes; callers pass one that the row offers.
void CPropertyAdvSign::SetRowMode(int row, RowMode mode) {
  QTableWidgetItem* cell = m_list->item(row, 1);
  if (cell == nullptr) {
    return;
  }
  cell->setData(kModeRole, static_cast<int>(mode));
  cell->setText(ModeText(mode));
}

// Adds a row, finds out what kind of file it is and stores that form before OfferModes, which
// needs it to choose the drop-down's entries. Every file starts in mode File, an XML document too.
void CPropertyAdvSign::AddFile(const std::u16string& path) {
  const int row = m_list->InsertRow(m_list->rowCount(), ToQString(path));
  // What the file is: 0 no XML document, 1 XML without a signature, 2 and more a signed one.
  int form = 0;
  {
    // The inner block ends the analysis object as soon as the form is known, before the row is
    // filled in.
    AnalizeSign analysis;
    analysis.SetSign(0, FileAddressOf(path));
    form = analysis.GetXadesType();
  }
  m_list->item(row, 1)->setData(kFormRole, form);
  SetRowMode(row, RowMode::File);
  OfferModes(row);
  // Only the first file of a list proposes a new signature name, and it overwrites what the field
  // held. Later files leave the field alone unless the box for adding to a file is on.
  if (m_list->rowCount() == 1 && !m_checkAddToFile->isChecked()) {
    m_editSignature->setText(ToQString(ProposedSignatureFile(m_host.App(), path)));
  } else {
    ShowExistingSignatureFile();
  }
}

// Fills the field only when the box is on, the list has a first row and the field names no file
// yet, so a name already entered is kept. The first row alone decides which file is looked for,
// and finding none leaves the field unchanged.
void CPropertyAdvSign::ShowExistingSignatureFile() {
  if (!m_checkAddToFile->isChecked() || m_list->rowCount() == 0 || !NamesNoFile(ToU16(m_editSignature->text()))) {
    return;
  }
  const std::u16string existing = ExistingProposedSignatureFile(m_host.App(), ToU16(m_list->CellText(0, 0)));
  if (!existing.empty()) {
    m_editSignature->setText(ToQString(existing));
  }
}

void CPropertyAdvSign::OnBnClickedButton1() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton1 2.300");
  std::u16string path;
  std::u16string name;
  // An answer of 0 means that no file was chosen; the list stays as it is.
  if (SelectOpenFile(path, name, u"*.*|*.*", u"") == 0) {
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton1 2.304");
    return;
  }
  AddFile(path);
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton1 2.330");
}

void CPropertyAdvSign::OnBnClickedButton3() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton3 2.340");
  const int row = m_list->SelectionMark();
  if (row < 0) {
    Say(57, -1, MessageIcon::None);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton3 2.344");
    return;
  }
  const std::u16string path = ToU16(m_list->CellText(row, 0));
  // The empty path is tested first, so the question is not asked for a row without a path.
  if (path.empty() || Say(58, 59, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton3 2.350");
    return;
  }
  // A path that ends in either kind of separator names a folder, so there is no document to open.
  if (path.back() == u'\\' || path.back() == u'/') {
    Say(62, 59, MessageIcon::None);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton3 2.355");
    return;
  }
  OpenDocumentTellingFailure(this, path);
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton3 2.360");
}

void CPropertyAdvSign::OnBnClickedButton4() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton4 2.370");
  const int row = m_list->SelectionMark();
  if (row < 0) {
    Say(57, -1, MessageIcon::Information);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton4 2.374");
    return;
  }
  // The path of the row is appended to the question, so the user sees which entry is about to go.
  const std::u16string question = AdvText(60).text + ToU16(m_list->CellText(row, 0));
  if (Say(question, u"", MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton4 2.380");
    return;
  }
  m_list->removeRow(row);
  // The mode and form move up with their cells, but the drop-downs are set for row numbers.
  // Example: taking row 1 out of four rows leaves old rows 2 and 3 as 1 and 2, and both get their
  // choices again.
  for (int moved = row; moved < m_list->rowCount(); ++moved) {
    OfferModes(moved);
  }
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton4 2.386");
}

void CPropertyAdvSign::OnBnClickedButton7() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton7 2.390");
  // Example: a first row "report.pdf" proposes "report.pdf.xades". The extension is added rather
  // than replaced, and an empty list proposes nothing.
  const std::u16string proposed = m_list->rowCount() > 0 ? ToU16(m_list->CellText(0, 0)) + u".xades" : u"";
  std::u16string chosen;
  if (SelectSaveXadesFile(proposed, chosen) != 0) {
    m_editSignature->setText(ToQString(chosen));
  }
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton7 2.398");
}

void CPropertyAdvSign::OnBnClickedButton6() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton6 2.400");
  CDialogSelectCert chooser(this);
  // The chooser is given the current certificate; on cancel the page keeps it, as nothing is
  // applied.
  chooser.m_inUseDer = m_certDer;
  if (chooser.exec() == QDialog::Accepted) {
    ApplyCertificate(chooser.m_cert.Der(), chooser.m_description);
  }
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton6 2.406");
}

void CPropertyAdvSign::OnBnClickedButton14() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton14 2.410");
  if (!m_certDer.empty()) {
    // The certificate is handed over as base64 text of its DER bytes, not as the bytes themselves.
    SaveCert(EncodeBase64W(m_certDer.data(), static_cast<int>(m_certDer.size())));
  }
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton14 2.414");
}

void CPropertyAdvSign::ApplyDefaultCertificate() {
  const DefaultCertificate certificate = DefaultCertificateOf(m_host.App());
  ApplyCertificate(certificate.der, certificate.description);
}

// The one place where the page's certificate changes, whether it comes from the chooser or the
// default settings. Issuer, subject and dates are read from the DER bytes; the description is only
// kept, to be passed on to the simple page.
void CPropertyAdvSign::ApplyCertificate(const std::vector<uint8_t>& der, const CertDescription& description) {
  // Copies first: the arguments may be the page's own members.
  const std::vector<uint8_t> keptDer = der;
  const CertDescription keptDescription = description;
  m_certDer = keptDer;
  m_description = keptDescription;
  const CertificateLabels labels = LabelsOfCertificate(m_certDer);
  const std::u16string& subject = labels.subject;
  m_labelIssuer->setText(ToQString(labels.issuer));
  m_strValidFrom = labels.validFrom;
  m_strValidTo = labels.validTo;
  m_labelSubject->setText(ToQString(subject));
  // Needs the two dates set just above, because it reads the members and not the labels.
  ShowValidityLine();
  // A certificate that yields no subject counts as none for the button; SetRunState applies the
  // same test after a run.
  m_buttonShow->setEnabled(!subject.empty());
}

void CPropertyAdvSign::OnBnClickedButton9() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton9 2.430");
  // The certificate is passed on after the page change, so it replaces what the simple page held
  // until then. If the page with this id is missing or of another type, the cast gives null and
  // only the page change takes place.
  m_host.ShowPage(kPageEasy);
  if (auto* simple = dynamic_cast<CPropertyEasy*>(m_host.PageById(kPageEasy))) {
    simple->ApplyCertificate(m_certDer, m_description);
  }
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton9 2.436");
}

void CPropertyAdvSign::OnCbnSelchangeCombo3() {
  WriteAppLog(u"start CPropertyAdvSign::OnCbnSelchangeCombo3 2.440");
  const int index = m_comboTsa->currentIndex();
  if (index >= 0) {
    ShowServerCredentials(index);
  }
  WriteAppLog(u"end CPropertyAdvSign::OnCbnSelchangeCombo3 2.446 " + LogNumber(index));
}

void CPropertyAdvSign::OnBnClickedCheck1() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedCheck1 2.450 " +
              LogNumber(m_checkAuthorisation->isChecked() ? 1 : 0));
  // Clearing the box only disables the fields; the login and password in them are kept.
  EnableCredentials(m_checkAuthorisation->isChecked());
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedCheck1 2.454");
}

void CPropertyAdvSign::OnBnClickedCheck6() {
  WriteAppLog(u"start&end CPropertyAdvSign::OnBnClickedCheck6 " + LogNumber(m_checkAddToFile->isChecked() ? 1 : 0));
  // Does nothing when the box was just cleared, so a name filled in earlier stays in the field.
  ShowExistingSignatureFile();
}

void CPropertyAdvSign::OnBnClickedPolicy() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedPolicy 2.460");
  EnablePolicyFields();
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedPolicy 2.464");
}

// The choices depend on the EPES box, the fields on the box and the indicated choice together.
// Disabling does not reset anything: ticking EPES again brings back the earlier choice and texts.
void CPropertyAdvSign::EnablePolicyFields() {
  const bool epes = m_checkEpes->isChecked();
  m_radioImplied->setEnabled(epes);
  m_radioIndicated->setEnabled(epes);
  const bool fields = epes && m_radioIndicated->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{m_editOid, m_editUrl, m_editDescription, m_labelOid,
                                                          m_labelUrl, m_labelDescription}) {
    control->setEnabled(fields);
  }
}

// Switches the listed controls off for a run and on again afterwards. Controls with a condition of
// their own are handled after the loop, so that the end of a run does not enable more than the
// page's contents allow.
void CPropertyAdvSign::SetRunState(bool idle) {
  WriteAppLog(u"start CPropertyAdvSign::SetRunState " + LogNumber(idle ? 1 : 0));
  m_bRunning = !idle;
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_list, m_buttonShowDocument, m_buttonAddFile, m_buttonRemoveFile, m_labelSignature, m_editSignature,
           m_buttonBrowseSignature, m_labelForm, m_comboForm, m_labelCommitment, m_comboCommitment,
           m_labelSubjectCaption, m_labelIssuerCaption, m_labelValidity, m_labelSubject, m_labelIssuer, m_marker,
           m_buttonChange, m_comboTsa, m_checkAuthorisation, m_buttonSimpleView}) {
    control->setEnabled(idle);
  }
  // Shows a certificate only when there is one.
  m_buttonShow->setEnabled(idle && !m_labelSubject->text().isEmpty());
  // The fields need both an idle page and a ticked box; testing idle alone would open them after a
  // run for a server without credentials.
  EnableCredentials(idle && m_checkAuthorisation->isChecked());
  // Stays enabled in both states, unlike the controls in the loop.
  m_buttonSign->setEnabled(true);
  ShowStageStatus(*m_buttonSign, *m_labelStatus, AdvText(23).text, idle ? u"" : AdvText(52).text);
  WriteAppLog(u"end CPropertyAdvSign::SetRunState");
}

// Answers 0 while nothing runs, even though m_nRunningStep may still hold an earlier step. The
// test for null covers calls made before the runner exists.
int CPropertyAdvSign::RunningStep() const { return m_runner && m_runner->Running() ? m_nRunningStep : 0; }

// A negative caption entry gives an empty caption; the entry numbers are looked up here and the
// other overload shows the box.
MessageAnswer CPropertyAdvSign::Say(int entry, int captionEntry, MessageIcon icon, MessageButtons buttons) {
  return Say(AdvText(entry).text, captionEntry >= 0 ? AdvText(captionEntry).text : u"", icon, buttons);
}

MessageAnswer CPropertyAdvSign::Say(const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                                    MessageButtons buttons) {
  MessageRequest box;
  box.text = text;
  box.caption = caption;
  box.icon = icon;
  box.buttons = buttons;
  // Shown on behalf of the page, so the box belongs to it, unlike the boxes the workers raise
  // without an owner.
  box.owner = this;
  return CurrentDialogServices().Message(box);
}
