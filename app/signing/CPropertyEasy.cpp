/*
 * Runs the page where a user picks a file, its signature file, the kind of document, a time-stamp
 * server and a certificate before signing. The constructor builds and connects the controls, makes
 * the stage runner and only then calls OnInitDialog for the starting values. File changes, typed
 * or set by code, go through OnChangeFile, which derives the signature file name, and a new
 * certificate goes through ApplyCertificate, which also refreshes its labels. Several handlers
 * first copy the controls into the m_ fields with ReadControls and then decide what is enabled or
 * visible. When the page is shown again, OnShowWindow takes over server, certificate and language
 * changes made elsewhere, using bits kept in the application object.
 */
#include "CPropertyEasy.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <iterator>

#include "AppLog.h"
#include "CDialogSelectCert.h"
#include "CPropertyAdvSign.h"
#include "CertificateViewer.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "DocumentOpening.h"
#include "FileChoosers.h"
#include "KorvandelApp.h"
#include "MyCertificate.h"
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
constexpr int kFileLength = 255;
constexpr int kSignatureFileLength = 260;
constexpr int kCredentialLength = 32;
// m_nTsaChanged and m_nCertChanged: the bit of this page.
constexpr int kTsaChangedBit = 0x001;
constexpr int kCertChangedBit = 0x1;
// Where the heading of the document kinds and the authorisation box are placed by their widths.
constexpr int kKindHeadingX = 12;
constexpr int kKindHeadingY = 110;
// The right edge the authorisation box keeps whatever its width. It is also where the server list
// (22 + 435) and the password edit (322 + 135) end.
constexpr int kAuthorisationRight = 457;
constexpr int kAuthorisationY = 368;

// The table is looked up again on each call, so the page keeps no text of its own. Entries are
// addressed by bare numbers, and a change in the table's order has to be followed here.
const TextEntry& EasyText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasy][entry]; }
const TextEntry& AdvText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyAdvSign][entry]; }

// The advanced page's commitment labels by group index (codes 5, 6, 1, 2, 3, 4).
constexpr std::array<int, kCommitmentChoiceCount> kCommitmentTextOfChoice = {31, 32, 27, 28, 29, 30};

// The empty check comes first because back() on an empty string is undefined. Only the last
// character is looked at: "C:\docs\" counts as a folder, "C:\docs" does not.
bool EndsWithSeparator(const std::u16string& text) {
  return !text.empty() && (text.back() == u'/' || text.back() == u'\\');
}

// A frame title: the label covers the frame's top line where it lies.
void MakeTitle(QWidget* title) { title->setAutoFillBackground(true); }

}  // namespace

// Both separators count, whichever comes last. For "C:\docs\a.pdf" the cut is at 7 and the result
// is "a.pdf"; a text without a separator is returned whole, and one that ends in a separator gives
// an empty name.
std::u16string FileNameOfPath(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"/\\");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// The order matters: controls are created first, then placed, then connected, and OnInitDialog
// runs last because it uses them all and asks the runner whether a stage is running. The controls
// are children of the page, so Qt deletes them with it and the raw pointers need no delete.
CPropertyEasy::CPropertyEasy(PageHost& host, QWidget* parent)
    : KorvandelPage(parent), m_host(host), m_job(std::make_shared<SignJob>(host.App())) {
  WriteAppLog(u"start CPropertyEasy::CPropertyEasy");
  setFixedSize(kPageWidth, kPageHeight);
  // Labels, frames, boxes and buttons draw black on the page's grey; the edits and the list keep
  // their own colours.
  UsePanelLook(*this);

  m_labelFile = MakeNamed<QLabel>(kEasyFileLabel, this);
  m_editFile = MakeNamed<QLineEdit>(kEasyFile, this);
  m_editFile->setMaxLength(kFileLength);
  m_buttonBrowseFile = MakeNamed<QPushButton>(kEasyBrowseFile, this);
  m_buttonBrowseFile->setText(QStringLiteral("..."));
  m_buttonShowDocument = MakeNamed<QPushButton>(kEasyShowDocument, this);
  m_labelSignature = MakeNamed<QLabel>(kEasySignatureLabel, this);
  m_editSignature = MakeNamed<QLineEdit>(kEasySignatureFile, this);
  m_editSignature->setMaxLength(kSignatureFileLength);
  m_buttonBrowseSignature = MakeNamed<QPushButton>(kEasyBrowseSignature, this);
  m_buttonBrowseSignature->setText(QStringLiteral("..."));
  m_checkAddToFile = MakeNamed<QCheckBox>(kEasyAddToFile, this);
  m_buttonShowSignature = MakeNamed<QPushButton>(kEasyShowSignature, this);
  m_buttonShowSignature->hide();  // kept for its text only

  m_frameKind = MakeNamed<QFrame>(nullptr, this);
  m_frameKind->setFrameStyle(QFrame::Box | QFrame::Sunken);
  m_labelKind = MakeNamed<QLabel>(kEasyKindHeading, this);
  MakeTitle(m_labelKind);
  // All radio buttons here share one parent, and Qt would let only one of them be checked at a
  // time. A group for the kinds and another for the commitments keep the two choices independent.
  m_kindGroup = new QButtonGroup(this);
  for (int kind = 0; kind < kDocumentKindCount; ++kind) {
    const std::string name = kEasyKindPrefix + std::to_string(kind);
    m_radioKinds[kind] = MakeNamed<QRadioButton>(name.c_str(), this);
    // The button's id is the kind itself, so checkedId() can be used directly as the document
    // kind.
    m_kindGroup->addButton(m_radioKinds[kind], kind);
  }
  m_labelHint = MakeNamed<QLabel>(kEasyKindHint, this);
  m_labelHint->setWordWrap(true);
  m_labelHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  m_frameCommitment = MakeNamed<QFrame>(nullptr, this);
  m_frameCommitment->setFrameStyle(QFrame::Box | QFrame::Sunken);
  m_checkCommitment = MakeNamed<QCheckBox>(kEasyCommitment, this);
  MakeTitle(m_checkCommitment);
  m_commitmentGroup = new QButtonGroup(this);
  for (int choice = 0; choice < kCommitmentChoiceCount; ++choice) {
    const std::string name = kEasyCommitmentPrefix + std::to_string(choice);
    m_radioCommitments[choice] = MakeNamed<QRadioButton>(name.c_str(), this);
    m_commitmentGroup->addButton(m_radioCommitments[choice], choice);
  }
  // One commitment is checked from the start, and an exclusive group cannot be emptied by
  // clicking, so a ticked commitment box has a choice behind it.
  m_radioCommitments[0]->setChecked(true);

  m_frameTsa = MakeNamed<QFrame>(kEasyTsaFrame, this);
  m_frameTsa->setFrameStyle(QFrame::Box | QFrame::Sunken);
  m_labelTsa = MakeNamed<QLabel>(kEasyTsaHeading, this);
  MakeTitle(m_labelTsa);
  // For any file the box stands where the heading is and covers it.
  m_checkTimeStamp = MakeNamed<QCheckBox>(kEasyTimeStamp, this);
  MakeTitle(m_checkTimeStamp);
  m_listTsa = MakeNamed<QComboBox>(kEasyTsaList, this);
  m_checkAuthorisation = MakeNamed<QCheckBox>(kEasyAuthorisation, this);
  m_labelLogin = MakeNamed<QLabel>(kEasyLoginLabel, this);
  m_editLogin = MakeNamed<QLineEdit>(kEasyLogin, this);
  m_editLogin->setMaxLength(kCredentialLength);
  m_labelPassword = MakeNamed<QLabel>(kEasyPasswordLabel, this);
  m_editPassword = MakeNamed<QLineEdit>(kEasyPassword, this);
  m_editPassword->setMaxLength(kCredentialLength);
  m_editPassword->setEchoMode(QLineEdit::Password);

  m_frameCertificate = MakeNamed<QFrame>(nullptr, this);
  m_frameCertificate->setFrameStyle(QFrame::Box | QFrame::Sunken);
  m_labelCertificate = MakeNamed<QLabel>(kEasyCertificateHeading, this);
  MakeTitle(m_labelCertificate);
  m_labelSubjectCaption = MakeNamed<QLabel>(kEasySubjectCaption, this);
  m_labelSubject = MakeNamed<QLabel>(kEasySubject, this);
  m_labelIssuerCaption = MakeNamed<QLabel>(kEasyIssuerCaption, this);
  m_labelIssuer = MakeNamed<QLabel>(kEasyIssuer, this);
  m_labelValidity = MakeNamed<QLabel>(kEasyValidity, this);
  m_marker = MakeNamed<QLabel>(nullptr, this);
  m_buttonChange = MakeNamed<QPushButton>(kEasyChange, this);
  m_buttonShow = MakeNamed<QPushButton>(kEasyShow, this);
  m_buttonSign = MakeNamed<QPushButton>(kEasySign, this);
  m_buttonAdvanced = MakeNamed<QPushButton>(kEasyAdvanced, this);
  m_labelStage = MakeNamed<QLabel>(kEasyStageStatus, this);
  m_labelStage->setWordWrap(true);
  m_labelStage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  m_labelStage->hide();

  // Fixed places; the two that follow the language's widths are set with the texts.
  m_labelFile->setGeometry(12, 12, 70, 20);
  m_editFile->setGeometry(85, 10, 455, 24);
  m_buttonBrowseFile->setGeometry(545, 10, 40, 24);
  m_labelSignature->setGeometry(12, 42, 70, 20);
  m_editSignature->setGeometry(85, 40, 455, 24);
  m_buttonBrowseSignature->setGeometry(545, 40, 40, 24);
  m_checkAddToFile->setGeometry(85, 72, 310, 20);
  m_buttonShowDocument->setGeometry(405, 69, 180, 26);
  m_buttonShowSignature->setGeometry(405, 69, 180, 26);
  m_frameKind->setGeometry(10, 118, 280, 172);
  for (int kind = 0; kind < kDocumentKindCount; ++kind) {
    // The rows are 20 apart: kind 0 lies at 130 and kind 4 at 210, ending at 230, just above the
    // hint at 234. One more kind would run into the hint.
    m_radioKinds[kind]->setGeometry(22, 130 + 20 * kind, 262, 20);
  }
  m_labelHint->setGeometry(22, 234, 262, 52);
  m_frameCommitment->setGeometry(300, 118, 287, 172);
  m_checkCommitment->setGeometry(312, 110, 200, 16);
  for (int choice = 0; choice < kCommitmentChoiceCount; ++choice) {
    m_radioCommitments[choice]->setGeometry(312, 130 + 20 * choice, 268, 20);
  }
  m_frameTsa->setGeometry(10, 304, 455, 90);
  m_labelTsa->setGeometry(22, 296, 240, 16);
  m_checkTimeStamp->setGeometry(20, 296, 262, 16);
  m_listTsa->setGeometry(22, 316, 435, 24);
  m_labelLogin->setGeometry(22, 346, 72, 18);
  m_editLogin->setGeometry(95, 344, 130, 22);
  m_labelPassword->setGeometry(235, 346, 86, 18);
  m_editPassword->setGeometry(322, 344, 135, 22);
  // A provisional place with a width of 160, so x is 297. PlaceControls replaces it when the
  // language's text table gives a width of its own.
  m_checkAuthorisation->setGeometry(kAuthorisationRight - 160, kAuthorisationY, 160, 16);
  m_buttonSign->setGeometry(475, 310, 112, 40);
  m_labelStage->setGeometry(470, 354, 122, 46);
  m_frameCertificate->setGeometry(10, 410, 577, 78);
  m_labelCertificate->setGeometry(22, 402, 260, 16);
  m_labelSubjectCaption->setGeometry(22, 424, 82, 18);
  m_labelSubject->setGeometry(106, 424, 300, 18);
  m_labelIssuerCaption->setGeometry(22, 444, 82, 18);
  m_labelIssuer->setGeometry(106, 444, 300, 18);
  m_labelValidity->setGeometry(22, 464, 384, 18);
  m_marker->setGeometry(0, 0, 0, 0);
  m_buttonChange->setGeometry(415, 422, 80, 26);
  m_buttonShow->setGeometry(500, 422, 80, 26);
  m_buttonAdvanced->setGeometry(415, 454, 165, 26);
  // The titles overlap the top lines of their frames: the kind frame starts at 118, and its title
  // covers 110 to 126. They must lie above the frames, and the time-stamp box above the heading it
  // shares a place with.
  m_checkTimeStamp->raise();
  m_labelKind->raise();
  m_checkCommitment->raise();
  m_labelCertificate->raise();
  PlaceTabOrder();

  connect(m_buttonAdvanced, &QPushButton::clicked, this, [this] { OnBnClickedButton9(); });
  connect(m_buttonBrowseFile, &QPushButton::clicked, this, [this] { OnBnClickedButton6(); });
  connect(m_buttonBrowseSignature, &QPushButton::clicked, this, [this] { OnBnClickedButton7(); });
  connect(m_buttonSign, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonChange, &QPushButton::clicked, this, [this] { OnBnClickedButton4(); });
  connect(m_buttonShow, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });
  connect(m_buttonShowDocument, &QPushButton::clicked, this, [this] { OnBnClickedShowDocument(); });
  // textChanged is sent for typing and for setText alike, so filling the edit from code also runs
  // OnChangeFile, but only if the text really differs.
  connect(m_editFile, &QLineEdit::textChanged, this, [this] { OnChangeFile(); });
  // idClicked, like the clicked and activated signals used around it, is sent for user actions
  // only. Code that calls setChecked must update the dependent controls itself, as OpenFromShell
  // and ShowServerCredentials do.
  connect(m_kindGroup, &QButtonGroup::idClicked, this, [this] { OnBnClickedRadio1(); });
  connect(m_checkAuthorisation, &QCheckBox::clicked, this, [this] { OnBnClickedCheck1(); });
  connect(m_listTsa, &QComboBox::activated, this, [this] { OnCbnSelchangeCombo6(); });
  connect(m_checkCommitment, &QCheckBox::clicked, this, [this] { OnBnClickedCommitment(); });
  connect(m_checkTimeStamp, &QCheckBox::clicked, this, [this] { OnBnClickedTimeStamp(); });
  connect(m_checkAddToFile, &QCheckBox::clicked, this, [this] { ShowExistingSignatureFile(); });

  // The callback holds a plain pointer to the page, so the runner must not outlive it. The
  // destructor sees to that by resetting the runner first.
  m_runner = std::make_unique<SignStageRunner>(
      [this](int step, SignStageOutcome outcome) { OnTimer(step, outcome); });
  OnInitDialog();
  WriteAppLog(u"end CPropertyEasy::CPropertyEasy");
}

void CPropertyEasy::PlaceTabOrder() {
  // Tab goes down the page as it reads: the file, the signature file, the kind, the commitment,
  // the time-stamp server, Sign, then the certificate.
  std::vector<QWidget*> order = {m_editFile, m_buttonBrowseFile, m_editSignature, m_buttonBrowseSignature,
                                 m_checkAddToFile, m_buttonShowDocument};
  order.insert(order.end(), m_radioKinds.begin(), m_radioKinds.end());
  order.push_back(m_checkCommitment);
  order.insert(order.end(), m_radioCommitments.begin(), m_radioCommitments.end());
  order.insert(order.end(), {m_checkTimeStamp, m_listTsa, m_checkAuthorisation, m_editLogin, m_editPassword,
                             m_buttonSign, m_buttonChange, m_buttonShow, m_buttonAdvanced});
  // Each call puts one control directly after the one before it, so the pairs must be linked in
  // sequence: first to second, second to third. A new control has to be added to the list above at
  // its reading position.
  for (size_t i = 1; i < order.size(); ++i) {
    setTabOrder(order[i - 1], order[i]);
  }
}

CPropertyEasy::~CPropertyEasy() {
  // The worker may still read the time-stamp entry through the job: it is joined first.
  m_runner.reset();
}

// Sets the page up once, at the end of the constructor. The checks and texts set here send no
// click signals, so the matching visible and enabled states are set by hand, for the starting kind
// 0 with neither the commitment nor the time stamp ticked.
void CPropertyEasy::OnInitDialog() {
  WriteAppLog(u"start CPropertyEasy::OnInitDialog");
  const CKorvandelApp& app = m_host.App();
  if (app.m_bUseDefaultFolder != 0) {
    // Only a starting value. Once a file is named and the add-to-file box is not ticked,
    // OnChangeFile replaces it with the proposed signature file.
    m_editSignature->setText(ToQString(app.m_strDefaultFolder));
  }
  // The default certificate needs both a stored hash and the switch that turns it on. If either is
  // missing, the page falls back to the sole certificate found, if there is exactly one.
  if (!app.m_strDefaultCertHash.empty() && app.m_bUseDefaultCert != 0) {
    ApplyDefaultCertificate();
  } else {
    ApplyOnlySigningCertificate();
  }
  FillServerList();
  // The list must be filled before this line, as its count decides between the first server and -1
  // for none.
  ShowServerCredentials(m_listTsa->count() > 0 ? 0 : -1);
  m_radioKinds[0]->setChecked(true);
  m_nDocumentKind = 0;
  // This hides the server controls but not the time-stamp box, which is not part of the group. The
  // box stays visible so that the user can bring the group up by ticking it.
  ShowTimeStampGroup(false);
  m_checkTimeStamp->show();
  m_checkCommitment->show();
  for (QRadioButton* radio : m_radioCommitments) {
    radio->setEnabled(false);
  }
  m_buttonShowDocument->setEnabled(false);
  EnableSignButton();
  WriteAppLog(u"end CPropertyEasy::OnInitDialog");
}

void CPropertyEasy::FillServerList() { FillTsaServerList(*m_listTsa, m_host.App()); }

// Puts a server's stored login and password into the edits. m_bAuthorisation is set here too,
// because setChecked does not run OnBnClickedCheck1 and the field would otherwise keep the state
// of the previous server.
void CPropertyEasy::ShowServerCredentials(int index) {
  const TsaCredentials credentials = TsaServerCredentials(m_host.App(), index);
  m_checkAuthorisation->setChecked(credentials.Any());
  m_bAuthorisation = credentials.Any() ? 1 : 0;
  EnableCredentials(credentials.Any());
  m_editLogin->setText(ToQString(credentials.login));
  m_editPassword->setText(ToQString(credentials.password));
}

void CPropertyEasy::EnableCredentials(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_editLogin, m_editPassword, m_labelLogin, m_labelPassword}) {
    control->setEnabled(enabled);
  }
}

// m_checkTimeStamp is left out on purpose of the list: it belongs to kind 0 alone, so callers show
// or hide it separately.
void CPropertyEasy::ShowTimeStampGroup(bool shown) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_frameTsa, m_labelTsa, m_listTsa, m_checkAuthorisation,
                                                          m_labelLogin, m_labelPassword, m_editLogin,
                                                          m_editPassword}) {
    control->setVisible(shown);
  }
}

// Copies the controls into the fields, which are out of date until this is called. checkedId() is
// -1 when nothing is checked, and that is stored as 0, the first choice; the server index keeps
// its -1, which means that no server is selected.
void CPropertyEasy::ReadControls() {
  m_nDocumentKind = m_kindGroup->checkedId() < 0 ? 0 : m_kindGroup->checkedId();
  m_nCommitment = m_commitmentGroup->checkedId() < 0 ? 0 : m_commitmentGroup->checkedId();
  m_bAuthorisation = m_checkAuthorisation->isChecked() ? 1 : 0;
  m_nServerIndex = m_listTsa->currentIndex();
  m_strLogin = ToU16(m_editLogin->text());
  m_strPassword = ToU16(m_editPassword->text());
  m_strFileText = ToU16(m_editFile->text());
  m_strSignatureFile = ToU16(m_editSignature->text());
}

// Reads the group directly, so no ReadControls is needed before it. The range check guards the
// array index, and 0 stands for no choice. Whether the commitment box is ticked is not looked at
// here; a caller that cares has to ask the box.
int CPropertyEasy::CommitmentCode() const {
  const int choice = m_commitmentGroup->checkedId();
  return choice >= 0 && choice < kCommitmentChoiceCount ? kCommitmentCodeOfChoice[choice] : 0;
}

// A null runner counts as idle, so the question may be asked before the runner exists.
bool CPropertyEasy::StageRunning() const { return m_runner && m_runner->Running(); }

void CPropertyEasy::showEvent(QShowEvent* event) {
  KorvandelPage::showEvent(event);
  OnShowWindow();
}

// Runs each time the page becomes visible. Changes made elsewhere are left as bits in the
// application object and are picked up here, so a hidden page does no work for them.
void CPropertyEasy::OnShowWindow() {
  WriteAppLog(u"start CPropertyEasy::OnShowWindow");
  CKorvandelApp& app = m_host.App();
  if ((app.m_nTsaChanged & kTsaChangedBit) != 0) {
    FillServerList();
    // Refilling the list may change the selected server, so the handler for a selection is called
    // by hand to bring the login and password into line with it.
    OnCbnSelchangeCombo6();
    // Clears this page's bit and leaves the others for whoever reads them: 0x003 becomes 0x002.
    app.m_nTsaChanged &= ~kTsaChangedBit;
  }
  if ((app.m_nCertChanged & kCertChangedBit) != 0) {
    // If the default certificate is switched off, the page keeps the certificate it has. The bit
    // is cleared in both cases, so the change is looked at only once.
    if (app.m_bUseDefaultCert != 0) {
      ApplyDefaultCertificate();
    }
    app.m_nCertChanged &= ~kCertChangedBit;
  }
  // A page that shows up idle lets the sections work; a running request keeps them off.
  if (!StageRunning()) {
    m_host.SetNavigationEnabled(true);
  }
  SetLanguageTexts();
  WriteAppLog(u"end CPropertyEasy::OnShowWindow");
}

void CPropertyEasy::ApplyDefaultCertificate() {
  const DefaultCertificate certificate = DefaultCertificateOf(m_host.App());
  ApplyCertificate(certificate.der, certificate.description);
}

// A certificate is taken without asking only when there is exactly one. With none or several the
// page is left as it is, and the user chooses with the Change button.
void CPropertyEasy::ApplyOnlySigningCertificate() {
  const std::vector<CertListEntry> certificates = MyCertificate::GetCertificates();
  if (certificates.size() == 1) {
    MyCertificate reader;
    ApplyCertificate(certificates.front().der, reader.GetCertificate(certificates.front().der));
  }
}

void CPropertyEasy::OnCbnSelchangeCombo6() {
  WriteAppLog(u"start CPropertyEasy::OnCbnSelchangeCombo6");
  ReadControls();
  // -1 means that the list has no selection, for example because it is empty. The credentials
  // shown are then left alone.
  if (m_nServerIndex < 0) {
    WriteAppLog(u"end CPropertyEasy::OnCbnSelchangeCombo6 1.402 -1");
    return;
  }
  ShowServerCredentials(m_nServerIndex);
  WriteAppLog(u"end CPropertyEasy::OnCbnSelchangeCombo6 1.421 " +
              ToU16(QString::number(m_nServerIndex)));
}

void CPropertyEasy::OnBnClickedCheck1() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedCheck1");
  ReadControls();
  EnableCredentials(m_bAuthorisation != 0);
  WriteAppLog(u"end CPropertyEasy::OnBnClickedCheck1 " + ToU16(QString::number(m_bAuthorisation)));
}

void CPropertyEasy::OnBnClickedCommitment() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedCommitment");
  const bool on = m_checkCommitment->isChecked();
  for (QRadioButton* radio : m_radioCommitments) {
    radio->setEnabled(on);
  }
  WriteAppLog(u"end CPropertyEasy::OnBnClickedCommitment " + ToU16(QString::number(on ? 1 : 0)));
}

// Unticking does not hide the server controls again, it only disables them. OnBnClickedRadio1 also
// calls this to settle the states for kind 0.
void CPropertyEasy::OnBnClickedTimeStamp() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedTimeStamp");
  const bool on = m_checkTimeStamp->isChecked();
  // A time-stamped signing of any file shows the server it will ask.
  if (on) {
    ShowTimeStampGroup(true);
  }
  m_listTsa->setEnabled(on);
  m_checkAuthorisation->setEnabled(on);
  // The edits open only if a time stamp is wanted and the server asks for a login; either
  // condition alone keeps them disabled.
  EnableCredentials(on && m_checkAuthorisation->isChecked());
  WriteAppLog(u"end CPropertyEasy::OnBnClickedTimeStamp " + ToU16(QString::number(on ? 1 : 0)));
}

// Sets what each kind allows. Kind 0 has the commitment and an optional time stamp, kind 2 shows
// no server at all, and kinds 1, 3 and 4 have the server controls enabled without a box to tick.
void CPropertyEasy::OnBnClickedRadio1() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedRadio1");
  ReadControls();
  const int kind = m_nDocumentKind;
  m_checkCommitment->setEnabled(kind == 0);
  for (QRadioButton* radio : m_radioCommitments) {
    radio->setEnabled(kind == 0 && m_checkCommitment->isChecked());
  }
  m_checkTimeStamp->setVisible(kind == 0);
  ShowTimeStampGroup(kind != 2);
  const bool stamped = kind == 1 || kind == 3 || kind == 4;
  m_listTsa->setEnabled(stamped);
  m_checkAuthorisation->setEnabled(stamped);
  EnableCredentials(m_checkAuthorisation->isChecked());
  ShowKindHint();
  // For kind 0 the lines above have just disabled the list and the authorisation box, since the
  // kind alone does not decide about a time stamp. This call sets them again from the time-stamp
  // box, so it must come last.
  if (kind == 0) {
    OnBnClickedTimeStamp();
  }
  WriteAppLog(u"end CPropertyEasy::OnBnClickedRadio1 " + ToU16(QString::number(kind)));
}

void CPropertyEasy::ShowKindHint() {
  // Hints of their own for the first three kinds. A normative act is signed as a contract is
  // (time stamp and validation data); an official decision gets the plain hint with its form, a
  // time-stamped signature.
  constexpr int kPlainHint = 12;
  // Indexed by kind: kind 0 and kind 3 take entry 12, kinds 1 and 4 entry 13, and kind 2 entry 14.
  // A new kind needs a value here; a kind beyond the end gets an empty hint.
  constexpr int kHintOfKind[] = {kPlainHint, 13, 14, kPlainHint, 13};
  constexpr int kOfficialDecision = 3;
  QString hint;
  if (m_nDocumentKind >= 0 && m_nDocumentKind < static_cast<int>(std::size(kHintOfKind))) {
    hint = ToQString(EasyText(kHintOfKind[m_nDocumentKind]).text);
  }
  if (m_nDocumentKind == kOfficialDecision) {
    // Closing dots and spaces are removed so that the addition falls inside the sentence: "Signs
    // the file. " becomes "Signs the file (XAdES-T)."
    while (hint.endsWith(QLatin1Char('.')) || hint.endsWith(QLatin1Char(' '))) {
      hint.chop(1);
    }
    hint += QStringLiteral(" (XAdES-T).");
  }
  m_labelHint->setText(hint);
}

// Keeps the file name, the signature file and the buttons in step with the file edit. An emptied
// edit clears the name, while m_strFileAddress keeps the last path that was not empty.
void CPropertyEasy::OnChangeFile() {
  const std::u16string text = ToU16(m_editFile->text());
  if (text.empty()) {
    m_strFileName.clear();
  } else {
    m_strFileAddress = text;
    m_strFileName = FileNameOfPath(text);
  }
  // Without the add-to-file box, each change of the file overwrites the signature edit, including
  // a name the user typed there. With the box ticked, only an existing signature file is looked
  // for, and an empty file text without the box leaves the signature edit as it is.
  if (!m_checkAddToFile->isChecked() && !text.empty()) {
    m_editSignature->setText(ToQString(ProposedSignatureFile(m_host.App(), text)));
  } else {
    ShowExistingSignatureFile();
  }
  m_buttonShowDocument->setEnabled(!text.empty());
  EnableSignButton();
}

// Runs for a changed file and for a click on the add-to-file box, where unticking ends at the
// first check. A signature file already named in the edit is not replaced, and if no existing one
// is found the edit stays unchanged.
void CPropertyEasy::ShowExistingSignatureFile() {
  if (!m_checkAddToFile->isChecked() || !NamesNoFile(ToU16(m_editSignature->text()))) {
    return;
  }
  const std::u16string existing = ExistingProposedSignatureFile(m_host.App(), ToU16(m_editFile->text()));
  if (!existing.empty()) {
    m_editSignature->setText(ToQString(existing));
  }
}

// Sign is open whenever no stage runs: without a file or a certificate it says what is missing.
void CPropertyEasy::EnableSignButton() {
  // This only ever opens the button. While a stage runs its state is left alone, so typing a file
  // name cannot open Sign halfway through a request.
  if (!StageRunning()) {
    m_buttonSign->setEnabled(true);
  }
}

void CPropertyEasy::OnBnClickedButton6() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedButton6");
  std::u16string path;
  std::u16string name;
  if (SelectOpenFile(path, name, u"*.*|*.*|", u"Korvandel") == 0) {
    m_strFileName.clear();
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton6 1.560");
    return;
  }
  m_strFileAddress = path;
  m_editFile->setText(ToQString(path));
  // Also when the text did not change: the proposal and the buttons follow the choice.
  OnChangeFile();
  WriteAppLog(u"end CPropertyEasy::OnBnClickedButton6 1.575");
}

void CPropertyEasy::OnBnClickedButton7() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedButton7");
  // The ending is added to the full name, so "a.pdf" is proposed as "a.pdf.xades". Without a file
  // name the dialog starts with an empty proposal.
  const std::u16string proposed = m_strFileName.empty() ? u"" : m_strFileName + u".xades";
  std::u16string chosen;
  if (SelectSaveXadesFile(proposed, chosen) != 0) {
    m_editSignature->setText(ToQString(chosen));
  }
  WriteAppLog(u"end CPropertyEasy::OnBnClickedButton7");
}

// Opens the named file on the desktop after asking. The numbers in the closing log lines tell the
// exits apart: no path, declined, folder named, and handed over for opening.
void CPropertyEasy::OnBnClickedShowDocument() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedShowDocument");
  const std::u16string path = ToU16(m_editFile->text());
  if (path.empty()) {
    WriteAppLog(u"end CPropertyEasy::OnBnClickedShowDocument 1.590");
    return;
  }
  if (Say(28, 29, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
    WriteAppLog(u"end CPropertyEasy::OnBnClickedShowDocument 1.595");
    return;
  }
  if (EndsWithSeparator(path)) {
    SayFolderNamed();
    WriteAppLog(u"end CPropertyEasy::OnBnClickedShowDocument 1.603");
    return;
  }
  OpenDocumentTellingFailure(this, path);
  WriteAppLog(u"end CPropertyEasy::OnBnClickedShowDocument 1.610");
}

void CPropertyEasy::OnBnClickedButton4() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedButton4 1.327");
  CDialogSelectCert chooser(this);
  chooser.m_inUseDer = m_certDer;
  if (chooser.exec() == QDialog::Accepted) {
    ApplyCertificate(chooser.m_cert.Der(), chooser.m_description);
  } else {
    // A cancelled choice applies the present certificate again, which rebuilds the labels, the
    // validity line and the Show button. The arguments here are the page's own members, the case
    // ApplyCertificate makes its copies for.
    ApplyCertificate(m_certDer, m_description);
  }
  WriteAppLog(u"end CPropertyEasy::OnBnClickedButton4 1.341");
}

void CPropertyEasy::OnBnClickedButton3() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedButton3");
  // Without a certificate a click does nothing. Otherwise the DER bytes are passed on as Base64
  // text.
  if (!m_certDer.empty()) {
    SaveCert(EncodeBase64W(m_certDer.data(), static_cast<int>(m_certDer.size())));
  }
  WriteAppLog(u"end CPropertyEasy::OnBnClickedButton3");
}

// The one place where the page's certificate is set; the default, the sole one and the chosen one
// all arrive here. The DER bytes and the description are replaced together, and the validity dates
// must be stored before ShowValidityLine, which reads them from the fields.
void CPropertyEasy::ApplyCertificate(const std::vector<uint8_t>& der, const CertDescription& description) {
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
  ShowValidityLine();
  // The Show button follows the subject: a certificate that yields no subject text leaves it
  // disabled. EnableControls applies the same rule when it opens the page again.
  m_buttonShow->setEnabled(!subject.empty());
  EnableSignButton();
}

void CPropertyEasy::ShowValidityLine() {
  // The marker has no size and serves only as a switch: the dates appear if it is enabled and a
  // start date is known, otherwise entry 18 is shown.
  const bool known = m_marker->isEnabled() && !m_strValidFrom.empty();
  m_labelValidity->setText(ToQString(known ? FormatTexts(EasyText(19).text, {m_strValidFrom, m_strValidTo})
                                           : EasyText(18).text));
}

// The entry number is remembered, not the text, so that SetLanguageTexts can show the same status
// in a new language. 0 means no status, and the other numbers refer to the advanced page's texts,
// not to this page's.
void CPropertyEasy::ShowStage(int statusEntry) {
  m_nStageStatus = statusEntry;
  ShowStageStatus(*m_buttonSign, *m_labelStage, EasyText(27).text, statusEntry != 0 ? AdvText(statusEntry).text : u"");
}

void CPropertyEasy::OnBnClickedButton9() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedButton9");
  m_host.ShowPage(kPageAdvSign);
  // The advanced page signs with this page's certificate (none when this page has none).
  if (auto* advanced = dynamic_cast<CPropertyAdvSign*>(m_host.PageById(kPageAdvSign))) {
    advanced->ApplyCertificate(m_certDer, m_description);
  }
  WriteAppLog(u"end CPropertyEasy::OnBnClickedButton9");
}

// Fills the page for a file passed in from outside. Modes count from 1 and kinds from 0, so mode 1
// selects kind 0, and mode 0 gives -1 and is refused before anything changes.
void CPropertyEasy::OpenFromShell(int mode, const std::u16string& path) {
  WriteAppLog(u"start CPropertyEasy::OpenFromShell " + ToU16(QString::number(mode)));
  const int kind = mode - 1;
  if (kind < 0 || kind >= kDocumentKindCount) {
    WriteAppLog(u"end CPropertyEasy::OpenFromShell -1");
    return;
  }
  // Set by hand because checking the radio button from code does not run OnBnClickedRadio1.
  // ShowKindHint below reads this field.
  m_nDocumentKind = kind;
  m_radioKinds[kind]->setChecked(true);
  ShowTimeStampGroup(kind == 1 || kind == 3 || kind == 4);
  // The time-stamp box belongs to any file only, as a click on the kind would show it.
  m_checkTimeStamp->setVisible(kind == 0);
  m_strFileAddress = path;
  m_editFile->setText(ToQString(path));
  // Called in addition to the signal, since setText sends none when the same path is already in
  // the edit.
  OnChangeFile();
  ShowKindHint();
  WriteAppLog(u"end CPropertyEasy::OpenFromShell");
}

MessageAnswer CPropertyEasy::Say(int entry, int captionEntry, MessageIcon icon, MessageButtons buttons) {
  return SayText(EasyText(entry).text, captionEntry, icon, buttons);
}

MessageAnswer CPropertyEasy::SayText(const std::u16string& text, int captionEntry, MessageIcon icon,
                                     MessageButtons buttons) {
  MessageRequest box;
  box.text = text;
  // A negative entry means that the box's caption is left at its default.
  if (captionEntry >= 0) {
    box.caption = EasyText(captionEntry).text;
  }
  box.icon = icon;
  box.buttons = buttons;
  box.owner = this;
  return CurrentDialogServices().Message(box);
}

void CPropertyEasy::SayFolderNamed() {
  // The entry's first line; its second tells that the desktop opened nothing (DocumentOpening).
  MessageRequest box;
  box.text = LineOfText(EasyText(30).text, 0);
  box.caption = EasyText(29).text;
  box.owner = this;
  CurrentDialogServices().Message(box);
}

// Called whenever the page is shown, but it does its work only when the language differs from the
// one last applied. A text changed without a change of language is therefore not picked up here.
void CPropertyEasy::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  const auto set = [](auto* control, const TextEntry& entry) { control->setText(ToQString(entry.text)); };
  set(m_labelFile, EasyText(1));
  set(m_labelSignature, EasyText(2));
  set(m_checkAddToFile, EasyText(3));
  set(m_buttonShowDocument, EasyText(4));
  set(m_buttonShowSignature, EasyText(5));
  set(m_labelKind, EasyText(6));
  // The kinds' names lie in sequence from entry 7: kind 0 uses 7 and kind 4 uses 11.
  for (int kind = 0; kind < kDocumentKindCount; ++kind) {
    set(m_radioKinds[kind], EasyText(7 + kind));
  }
  set(m_labelCertificate, EasyText(15));
  set(m_labelSubjectCaption, EasyText(16));
  set(m_labelIssuerCaption, EasyText(17));
  ShowValidityLine();
  set(m_buttonChange, EasyText(20));
  set(m_buttonShow, EasyText(21));
  set(m_labelTsa, EasyText(22));
  set(m_checkTimeStamp, EasyText(22));
  set(m_checkCommitment, AdvText(10));
  // The commitments do not follow the table's order, so the index goes through the array: choice 0
  // takes entry 31 and choice 2 takes entry 27.
  for (int choice = 0; choice < kCommitmentChoiceCount; ++choice) {
    set(m_radioCommitments[choice], AdvText(kCommitmentTextOfChoice[choice]));
  }
  set(m_checkAuthorisation, EasyText(23));
  set(m_labelLogin, EasyText(24));
  set(m_labelPassword, EasyText(25));
  set(m_buttonAdvanced, EasyText(26));
  set(m_buttonSign, EasyText(27));
  // These three come after the plain texts. ShowStage may have to put a status back beside the
  // freshly set Sign button, and PlaceControls measures the titles, so it needs their new texts.
  ShowStage(m_nStageStatus);
  ShowKindHint();
  PlaceControls();
}

void CPropertyEasy::PlaceControls() {
  m_labelKind->setGeometry(kKindHeadingX, kKindHeadingY, EasyText(6).value + 12, 16);
  const int authorisationWidth = EasyText(23).value;
  // The box grows to the left from a fixed right edge: a width of 140 puts it at x = 317. With a
  // width of 0 it keeps the place given in the constructor.
  if (authorisationWidth != 0) {
    m_checkAuthorisation->setGeometry(kAuthorisationRight - authorisationWidth, kAuthorisationY,
                                      authorisationWidth, 16);
  }
  // The titles on the frames' top lines are as wide as their texts, so the lines show beside
  // them.
  for (QWidget* title : std::initializer_list<QWidget*>{m_checkCommitment, m_labelTsa, m_checkTimeStamp,
                                                        m_labelCertificate}) {
    // sizeHint() depends on the current text, so a title changed later has to be measured again or
    // it would be cut off or cover too much of the line.
    title->resize(title->sizeHint().width() + 4, 16);
  }
}

// Closes or opens the page as a whole. ReadControls comes first because m_bAuthorisation, used at
// the end, must reflect the box as it stands now.
void CPropertyEasy::EnableControls(bool on) {
  WriteAppLog(u"start CPropertyEasy::EnableControls " + ToU16(QString::number(on ? 1 : 0)));
  ReadControls();
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_labelFile, m_editFile, m_buttonBrowseFile, m_buttonShowDocument, m_labelSignature, m_editSignature,
           m_buttonBrowseSignature, m_frameKind, m_radioKinds[0], m_radioKinds[1], m_radioKinds[2],
           m_radioKinds[3], m_radioKinds[4], m_labelHint, m_labelKind, m_labelCertificate, m_frameCertificate,
           m_labelSubjectCaption, m_labelIssuerCaption, m_labelValidity, m_labelSubject, m_labelIssuer, m_marker,
           m_buttonChange, m_labelTsa, m_listTsa, m_checkAuthorisation, m_buttonSign, m_buttonAdvanced}) {
    control->setEnabled(on);
  }
  // Opening the page does not open everything: the Show button still needs a subject, and the
  // credentials still need the authorisation box. Putting them in the list above would lose both
  // conditions.
  m_buttonShow->setEnabled(on && !m_labelSubject->text().isEmpty());
  EnableCredentials(on && m_bAuthorisation != 0);
  WriteAppLog(u"end CPropertyEasy::EnableControls");
}
