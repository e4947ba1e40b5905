// The extension page's controls: construction and placement, language, server credentials, the
// output file and the locking of the page.
#include "CPropertyEasyAppend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include "AppLog.h"
#include "CommitmentTypeNames.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileChoosers.h"
#include "FittingSignatureFile.h"
#include "FrameColors.h"
#include "KorvandelApp.h"
#include "NamedWidget.h"
#include "PageHost.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SignJob.h"
#include "SigningPageParts.h"
#include "SigningPaths.h"
#include "TsaServerList.h"

namespace {

// Every control has an absolute place and no layout moves it, so the size is fixed and a new
// control must fit inside it. The lowest frame ends at pixel 482 (410 + 72) and the sign button's
// right edge lies at 571 (451 + 120).
constexpr int kPageWidth = 597;
constexpr int kPageHeight = 494;
constexpr int kSignedFileLength = 255;
constexpr int kOutputFileLength = 260;
constexpr int kCredentialLength = 32;
// m_nTsaChanged: the bit of this page.
constexpr int kTsaChangedBit = 0x100;

// The dialog's layout in dialog units, placed by one factor in both directions, with the page's
// margin on the left.
constexpr double kDialogUnit = 1.5;
// Added to x after scaling, in both Du and PixelPlace, so the two ways of placing a control share
// one left edge.
constexpr int kMarginX = 8;
// Label positions and the editor button's place come in pixels of a dialog font whose unit is
// 1.5 pixels wide and 1.625 high: their heights are brought to the factor above.
constexpr double kPixelHeightScale = kDialogUnit / 1.625;
// Rows of text, lists and boxes take these heights in pixels, whatever the dialog-unit factor is.
// The frame titles start 12 pixels high (8 units) in the constructor and get this height from
// PlaceControls.
constexpr int kLabelHeight = 16;
constexpr int kEditHeight = 22;
constexpr int kListHeight = 24;
constexpr int kBoxHeight = 18;

// Each value is scaled and rounded on its own, and the margin moves only x. The sign button's
// (295, 285, 80, 31) becomes x 443 + 8 = 451, y 428, width 120 and height 47. Because edges are
// rounded separately, neighbours that touch in dialog units may differ by a pixel here.
QRect Du(int x, int y, int width, int height) {
  return QRect(qRound(x * kDialogUnit) + kMarginX, qRound(y * kDialogUnit), qRound(width * kDialogUnit),
               qRound(height * kDialogUnit));
}

// A control of the dialog with its height fixed in pixels.
QRect DuRow(int x, int y, int width, int pixelHeight) {
  // Only position and width come from dialog units; the zero height is replaced at once. The file
  // edit's (8, 12, 328) with 22 gives x 20, y 18, width 492, height 22.
  QRect rect = Du(x, y, width, 0);
  rect.setHeight(pixelHeight);
  return rect;
}

// Only y needs scaling, since x and width are already in 1.5-pixel units and the height is wanted
// as given. The server title's (12, 302) becomes (20, 279), one pixel from the (20, 278) that
// Du(8, 185) gave it in the constructor.
QRect PixelPlace(int x, int y, int width, int height) {
  return QRect(x + kMarginX, qRound(y * kPixelHeightScale), width, height);
}

// The entry carries both a text and a number. PlaceControls uses the number as a size in pixels,
// so a caption and its measure change together with the language.
const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][entry]; }

// A frame title: the label covers the frame's top line where it lies.
void MakeTitle(QWidget* title) { title->setAutoFillBackground(true); }

QFrame* MakeFrame(const char* name, QWidget* parent) {
  auto* frame = MakeNamed<QFrame>(name, parent);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  return frame;
}

}  // namespace

// The controls are built, captioned and placed before any signal is connected, so no handler runs
// on a half-made page. The server list stays empty here: OnShowWindow fills it when this page's
// bit in m_nTsaChanged is set.
CPropertyEasyAppend::CPropertyEasyAppend(PageHost& host, QWidget* parent)
    : KorvandelPage(parent), m_host(host), m_job(std::make_shared<SignJob>(host.App())) {
  WriteAppLog(u"start CPropertyEasyAppend::CPropertyEasyAppend");
  setFixedSize(kPageWidth, kPageHeight);
  setAutoFillBackground(true);
  // Labels, frames, boxes and buttons draw black on the page's grey while enabled; disabled
  // ones keep the style's grey, so a locked page shows as locked.
  QPalette page = palette();
  page.setColor(QPalette::Window, PanelColor());
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    page.setColor(group, QPalette::WindowText, Qt::black);
    page.setColor(group, QPalette::ButtonText, Qt::black);
  }
  setPalette(page);

  m_frameFile = MakeFrame(kAppendFileFrame, this);
  m_labelFile = MakeNamed<QLabel>(kAppendFileLabel, this);
  m_editFile = MakeNamed<QLineEdit>(kAppendFile, this);
  m_editFile->setMaxLength(kSignedFileLength);
  m_buttonBrowseFile = MakeNamed<QPushButton>(kAppendBrowseFile, this);
  m_frameOutput = MakeFrame(kAppendOutputFrame, this);
  m_labelOutput = MakeNamed<QLabel>(kAppendOutputLabel, this);
  m_checkReplace = MakeNamed<QCheckBox>(kAppendReplaceSource, this);
  m_editOutput = MakeNamed<QLineEdit>(kAppendOutput, this);
  m_editOutput->setMaxLength(kOutputFileLength);
  m_buttonBrowseOutput = MakeNamed<QPushButton>(kAppendBrowseOutput, this);
  m_frameForm = MakeFrame(kAppendFormFrame, this);
  m_labelForm = MakeNamed<QLabel>(kAppendFormLabel, this);
  m_textSigner = MakeNamed<QLabel>(kAppendSigner, this);
  m_textForm = MakeNamed<QLabel>(kAppendForm, this);
  m_frameTree = MakeFrame(kAppendTreeFrame, this);
  m_labelTree = MakeNamed<QLabel>(kAppendTreeLabel, this);
  m_tree = MakeNamed<QTreeWidget>(kAppendTree, this);
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  m_tree->setRootIsDecorated(true);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows wider than the tree scroll rather than lose their ends.
  m_tree->header()->setStretchLastSection(false);
  m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  QPalette white = m_tree->palette();
  white.setColor(QPalette::Base, Qt::white);
  m_tree->setPalette(white);
  // Clicks are taken where they end, left and right alike.
  m_tree->viewport()->installEventFilter(this);
  m_frameTarget = MakeFrame(kAppendTargetFrame, this);
  m_labelTarget = MakeNamed<QLabel>(kAppendTargetLabel, this);
  m_listTargets = MakeNamed<QComboBox>(kAppendTargets, this);
  m_checkCountersign = MakeNamed<QCheckBox>(kAppendCountersign, this);
  m_labelCommitment = MakeNamed<QLabel>(kAppendCommitmentLabel, this);
  m_listCommitment = MakeNamed<QComboBox>(kAppendCommitment, this);
  m_frameServer = MakeFrame(kAppendServerFrame, this);
  m_labelServer = MakeNamed<QLabel>(kAppendServerLabel, this);
  m_listServers = MakeNamed<QComboBox>(kAppendServers, this);
  m_checkAuthorisation = MakeNamed<QCheckBox>(kAppendAuthorisation, this);
  m_labelLogin = MakeNamed<QLabel>(kAppendLoginLabel, this);
  m_editLogin = MakeNamed<QLineEdit>(kAppendLogin, this);
  m_editLogin->setMaxLength(kCredentialLength);
  m_labelPassword = MakeNamed<QLabel>(kAppendPasswordLabel, this);
  m_editPassword = MakeNamed<QLineEdit>(kAppendPassword, this);
  m_editPassword->setMaxLength(kCredentialLength);
  // The mask affects the display only; text() still returns what was typed, which is what
  // ReadControls takes.
  m_editPassword->setEchoMode(QLineEdit::Password);
  m_buttonEditServers = MakeNamed<QPushButton>(kAppendEditServers, this);
  m_frameData = MakeFrame(kAppendDataFrame, this);
  m_labelData = MakeNamed<QLabel>(kAppendDataLabel, this);
  m_textDataNote = MakeNamed<QLabel>(kAppendDataNote, this);
  m_textDataNote->setWordWrap(true);
  m_textDataNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_buttonEditor = MakeNamed<QPushButton>(kAppendEditor, this);
  m_buttonSign = MakeNamed<QPushButton>(kAppendSign, this);
  QPalette signPalette = m_buttonSign->palette();
  signPalette.setColor(QPalette::Button, Qt::white);
  m_buttonSign->setPalette(signPalette);

  // The dialog's default texts; the language replaces those it has an entry for.
  m_labelFile->setText(QStringLiteral("Plik z podpisem"));
  // The two browse captions have no entry in SetLanguageTexts, so they stay as set here in every
  // language.
  m_buttonBrowseFile->setText(QStringLiteral("..."));
  m_labelOutput->setText(QStringLiteral("Plik z rozszerzonym podpisem"));
  m_checkReplace->setText(QStringLiteral("Zastąp plik źródłowy plikiem z rozszerzonym podpisem"));
  m_buttonBrowseOutput->setText(QStringLiteral("..."));
  m_labelForm->setText(QStringLiteral("Aktualny rodzaj podpisu:"));
  m_textSigner->setText(QStringLiteral("Brak dokumentu"));
  m_textForm->setText(QStringLiteral("Brak dokumentu"));
  m_labelTree->setText(QStringLiteral("Podpisy"));
  m_labelTarget->setText(QStringLiteral("Rodzaj rozszerzonego podpisu"));
  m_checkCountersign->setText(QStringLiteral("Kontrasygnata"));
  m_labelCommitment->setText(QStringLiteral("Rodzaj zobowiązania"));
  m_labelServer->setText(QStringLiteral("Serwer znakowania czasem"));
  m_checkAuthorisation->setText(QStringLiteral("Wymaga autoryzacji"));
  m_labelLogin->setText(QStringLiteral("Login:"));
  m_labelPassword->setText(QStringLiteral("Hasło:"));
  m_buttonEditServers->setText(QStringLiteral("Edycja listy z serwerami"));
  m_labelData->setText(QStringLiteral("Podpis z dołączonym kompletnym zestawem danych (XAdES-XL) "));
  m_buttonEditor->setText(QStringLiteral("Edycja dokumentu XAdES-X-L"));
  m_buttonSign->setText(QStringLiteral("Podpisz"));
  // Hidden while the page is idle. ShowStage hands it to ShowStageStatus together with the sign
  // button, so the two are always updated as a pair.
  m_labelStage = MakeNamed<QLabel>(kAppendStageStatus, this);
  m_labelStage->setWordWrap(true);
  m_labelStage->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  m_labelStage->hide();

  m_frameFile->setGeometry(Du(4, 4, 368, 32));
  m_labelFile->setGeometry(Du(8, 0, 48, 8));
  m_editFile->setGeometry(DuRow(8, 12, 328, kEditHeight));
  m_buttonBrowseFile->setGeometry(DuRow(340, 12, 16, kEditHeight));
  m_frameOutput->setGeometry(Du(4, 44, 368, 40));
  m_labelOutput->setGeometry(Du(8, 40, 96, 8));
  m_checkReplace->setGeometry(DuRow(8, 52, 257, kBoxHeight));
  m_editOutput->setGeometry(DuRow(8, 64, 328, kEditHeight));
  m_buttonBrowseOutput->setGeometry(DuRow(340, 64, 16, kEditHeight));
  m_frameForm->setGeometry(Du(4, 88, 218, 47));
  m_labelForm->setGeometry(Du(8, 84, 80, 8));
  m_textSigner->setGeometry(DuRow(13, 100, 200, kLabelHeight));
  m_textForm->setGeometry(DuRow(13, 118, 200, kLabelHeight));
  m_frameTree->setGeometry(Du(227, 89, 143, 86));
  m_labelTree->setGeometry(Du(229, 85, 29, 8));
  m_tree->setGeometry(Du(234, 96, 124, 74));
  m_frameTarget->setGeometry(Du(4, 140, 219, 35));
  m_labelTarget->setGeometry(Du(10, 135, 100, 8));
  // The commitment row shows below the targets when box 1031 is ticked, inside the grown frame.
  // The targets' list is as wide as its longest form needs, so the box beside it has room for
  // its caption in every language.
  m_listTargets->setGeometry(DuRow(10, 148, 112, kListHeight));
  m_checkCountersign->setGeometry(DuRow(126, 148, 94, kBoxHeight));
  // This row starts at pixel 249 and its 24-pixel list ends at 273, past the target frame's bottom
  // at 263 but above the server title at 278. The frame therefore has to grow when the row is
  // shown, and has little room to do so.
  m_labelCommitment->setGeometry(DuRow(140, 166, 80, kBoxHeight));
  m_listCommitment->setGeometry(DuRow(10, 166, 125, kListHeight));
  m_frameServer->setGeometry(Du(4, 190, 268, 76));
  m_labelServer->setGeometry(Du(8, 185, 92, 8));
  m_listServers->setGeometry(DuRow(8, 199, 248, kListHeight));
  m_checkAuthorisation->setGeometry(DuRow(60, 217, 136, kBoxHeight));
  m_labelLogin->setGeometry(DuRow(120, 230, 64, kEditHeight));
  m_editLogin->setGeometry(DuRow(188, 230, 68, kEditHeight));
  m_labelPassword->setGeometry(DuRow(120, 246, 64, kEditHeight));
  m_editPassword->setGeometry(DuRow(188, 246, 68, kEditHeight));
  m_buttonEditServers->setGeometry(Du(295, 234, 60, 40));
  m_frameData->setGeometry(Du(4, 273, 268, 48));
  m_labelData->setGeometry(Du(8, 270, 208, 8));
  // The note reaches from under the frame's title down to its bottom line: four lines, as a
  // wrapped revocation line and the archive line make it in Russian.
  m_textDataNote->setGeometry(Du(8, 281, 177, 38));
  m_buttonEditor->setGeometry(Du(190, 290, 80, 25));
  m_buttonSign->setGeometry(Du(295, 285, 80, 31));
  // The status takes the place of the hidden server-edit button, whose rectangle it overlaps. It
  // ends at unit 282, just above the sign button at 285, and its bottom alignment keeps a short
  // text next to that button.
  m_labelStage->setGeometry(Du(282, 240, 92, 42));
  m_labelLogin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_labelPassword->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (QWidget* title : std::initializer_list<QWidget*>{m_labelFile, m_labelOutput, m_labelForm, m_labelTree,
                                                        m_labelTarget, m_labelServer, m_labelData}) {
    MakeTitle(title);
    // Raising puts the filled title above its siblings, so it covers the frame's border line
    // regardless of the order in which the widgets were made.
    title->raise();
  }

  connect(m_buttonBrowseFile, &QPushButton::clicked, this, [this] { OnBnClickedButton6(); });
  // textChanged also fires when the program sets the text, while editingFinished comes only from
  // Return or from the field losing focus. OnEnChangeSignedFile must therefore expect calls that
  // no typing caused.
  connect(m_editFile, &QLineEdit::textChanged, this, [this] { OnEnChangeSignedFile(); });
  connect(m_editFile, &QLineEdit::editingFinished, this, [this] { OnSignedFileTyped(); });
  connect(m_checkReplace, &QCheckBox::clicked, this, [this] { OnBnClickedCheck2(); });
  connect(m_buttonBrowseOutput, &QPushButton::clicked, this, [this] { OnBnClickedButton12(); });
  // activated reports only a choice made by the user, even if it is the same entry again. Code
  // that fills the list or sets its index must call OnCbnSelchangeCombo2 itself, as OnShowWindow
  // does.
  connect(m_listServers, &QComboBox::activated, this, [this] { OnCbnSelchangeCombo2(); });
  // The boxes use clicked, which setChecked does not emit. Ticking a box from code leaves its
  // handler unrun, so that code must bring the dependent controls and members into line itself.
  connect(m_checkAuthorisation, &QCheckBox::clicked, this, [this] { OnBnClickedCheck1(); });
  connect(m_checkCountersign, &QCheckBox::clicked, this, [this] { OnBnClickedCheck3(); });
  connect(m_buttonSign, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonEditor, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });

  // Everything but the file row and the note starts disabled; three controls start hidden. The
  // source file is replaced only when the user asks for it.
  m_checkReplace->setChecked(false);
  EnableControls({m_frameOutput, m_labelOutput, m_checkReplace, m_editOutput, m_buttonBrowseOutput, m_frameForm,
                  m_labelForm, m_textSigner, m_textForm, m_frameTree, m_labelTree, m_tree, m_frameTarget,
                  m_labelTarget, m_listTargets, m_checkCountersign, m_labelCommitment, m_listCommitment,
                  m_frameServer, m_labelServer, m_listServers, m_checkAuthorisation, m_labelLogin, m_editLogin,
                  m_labelPassword, m_editPassword, m_buttonEditServers, m_frameData, m_labelData, m_buttonEditor,
                  m_buttonSign},
                 false);
  m_buttonEditServers->hide();
  m_labelCommitment->hide();
  m_listCommitment->hide();

  // The callback holds a bare pointer to the page, so the runner must not outlive it; the
  // destructor ends the runner before any other member goes.
  m_runner = std::make_unique<SignStageRunner>(
      [this](int timer, SignStageOutcome outcome) { OnTimer(timer, outcome); });
  OnInitDialog();
  WriteAppLog(u"end CPropertyEasyAppend::CPropertyEasyAppend");
}

CPropertyEasyAppend::~CPropertyEasyAppend() {
  // The worker may still read the time-stamp entry through the job: it is joined first.
  m_runner.reset();
}

void CPropertyEasyAppend::OnInitDialog() {
  WriteAppLog(u"start CPropertyEasyAppend::OnInitDialog");
  FillCommitmentList();
  m_listCommitment->setCurrentIndex(0);
  WriteAppLog(u"end CPropertyEasyAppend::OnInitDialog");
}

// Rebuilds the list and keeps the chosen position, since clear() drops it. The dashes at index 0
// mean no commitment and the codes 1 to 6 follow, so the index equals the code: a choice at index
// 3 is still code 3 after a language change. An empty list reports -1, which becomes 0. Keep the
// order, or the kept index would point to another type.
void CPropertyEasyAppend::FillCommitmentList() {
  const int selected = m_listCommitment->currentIndex();
  m_listCommitment->clear();
  m_listCommitment->addItem(QStringLiteral("-----------------------"));
  for (int code = 1; code <= 6; ++code) {
    m_listCommitment->addItem(ToQString(CommitmentTypeName(code)));
  }
  m_listCommitment->setCurrentIndex(selected < 0 ? 0 : selected);
}

void CPropertyEasyAppend::EnableControls(std::initializer_list<QWidget*> controls, bool enabled) {
  for (QWidget* control : controls) {
    control->setEnabled(enabled);
  }
}

// The null test covers calls made before the constructor has created the runner; the page then
// counts as idle.
bool CPropertyEasyAppend::StageRunning() const { return m_runner && m_runner->Running(); }

// The members are a snapshot of the controls and go stale with the next edit, so call this before
// relying on them. The countersignature box and the commitment list are not copied here. The
// output text is read even while the source file is to be replaced, so m_strOutputFile has a
// meaning only together with m_bReplaceSource.
void CPropertyEasyAppend::ReadControls() {
  m_strServer = ToU16(m_listServers->currentText());
  m_strTargetForm = ToU16(m_listTargets->currentText());
  m_bAuthorisation = m_checkAuthorisation->isChecked() ? 1 : 0;
  m_bReplaceSource = m_checkReplace->isChecked() ? 1 : 0;
  m_strLogin = ToU16(m_editLogin->text());
  m_strPassword = ToU16(m_editPassword->text());
  m_strSignedFile = ToU16(m_editFile->text());
  m_strOutputFile = ToU16(m_editOutput->text());
}

void CPropertyEasyAppend::showEvent(QShowEvent* event) {
  KorvandelPage::showEvent(event);
  OnShowWindow();
}

// Runs at each show event, not just the first, so every step must bear repeating: the server list
// is refilled only when its bit is set, and SetLanguageTexts returns at once when the language is
// unchanged.
void CPropertyEasyAppend::OnShowWindow() {
  WriteAppLog(u"start CPropertyEasyAppend::OnShowWindow");
  m_bLoading = 0;
  CKorvandelApp& app = m_host.App();
  if ((app.m_nTsaChanged & kTsaChangedBit) != 0) {
    FillServerList();
    // Filling the list emits no activated signal, so the credentials of the server now selected
    // are brought in by hand.
    OnCbnSelchangeCombo2();
    // Clears this page's bit and leaves the others in the shared value: 0x300 becomes 0x200. It is
    // cleared after the refill, so the list is not filled again until the bit is set once more.
    app.m_nTsaChanged &= ~kTsaChangedBit;
  }
  // A page that shows up idle lets the sections work; a running stage keeps them as it set them.
  if (!StageRunning()) {
    m_host.SetNavigationEnabled(true);
  }
  SetLanguageTexts();
  WriteAppLog(u"end CPropertyEasyAppend::OnShowWindow");
}

void CPropertyEasyAppend::FillServerList() { FillTsaServerList(*m_listServers, m_host.App()); }

// Setting the box from code does not run OnBnClickedCheck1, so the member and the enabled state of
// the fields are set here too. Login and password are overwritten, which discards anything the
// user typed for the previous server.
void CPropertyEasyAppend::ShowServerCredentials(int index) {
  const TsaCredentials credentials = TsaServerCredentials(m_host.App(), index);
  m_checkAuthorisation->setChecked(credentials.Any());
  m_bAuthorisation = credentials.Any() ? 1 : 0;
  EnableCredentials(credentials.Any());
  m_editLogin->setText(ToQString(credentials.login));
  m_editPassword->setText(ToQString(credentials.password));
}

// Both conditions must hold: with the box ticked but the server list disabled, the fields stay
// off. Code that switches the server row on must enable m_listServers before calling this, or the
// credentials remain disabled.
void CPropertyEasyAppend::EnableCredentials(bool enabled) {
  // The credentials go with the server row, which is on only while a signature file is loaded.
  EnableControls({m_labelLogin, m_labelPassword, m_editLogin, m_editPassword}, enabled && m_listServers->isEnabled());
}

void CPropertyEasyAppend::OnCbnSelchangeCombo2() {
  WriteAppLog(u"start CPropertyEasyAppend::OnCbnSelchangeCombo2 1.170");
  const int index = m_listServers->currentIndex();
  // An empty list has index -1. The credentials on show are then left as they are.
  if (index < 0) {
    WriteAppLog(u"end CPropertyEasyAppend::OnCbnSelchangeCombo2 1.172 -1");
    return;
  }
  ShowServerCredentials(index);
  WriteAppLog(u"end CPropertyEasyAppend::OnCbnSelchangeCombo2 1.180 " + LogNumber(index));
}

// Unticking disables the login and password but keeps their text, so ticking again brings the same
// credentials back.
void CPropertyEasyAppend::OnBnClickedCheck1() {
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedCheck1 1.186 " +
              LogNumber(m_checkAuthorisation->isChecked() ? 1 : 0));
  ReadControls();
  EnableCredentials(m_bAuthorisation != 0);
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedCheck1 1.192");
}

void CPropertyEasyAppend::OnBnClickedCheck2() {
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedCheck2 1.196 " +
              LogNumber(m_checkReplace->isChecked() ? 1 : 0));
  ReadControls();
  // With replacement on, the output row is only disabled and its text stays, so unticking the box
  // restores the earlier choice.
  EnableControls({m_editOutput, m_buttonBrowseOutput}, m_bReplaceSource == 0);
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedCheck2 1.201");
}

void CPropertyEasyAppend::OnBnClickedButton12() {
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedButton12 1.205");
  const std::u16string signedFile = ToU16(m_editFile->text());
  const size_t separator = LastPathSeparator(signedFile);
  std::u16string proposal;
  // A proposal needs a folder and a name after it. In "/home/a/" the last separator is at 7 and
  // the size is 8, so 8 < 8 fails and the chooser opens without a proposal; a bare name without a
  // separator ends the same way.
  if (separator != std::u16string::npos && separator + 1 < signedFile.size()) {
    // In the signature file's folder, under its name and ".xades", cut to what that folder takes.
    proposal = FittingSignatureProposal(LocalPath(signedFile), u"");
  }
  std::u16string chosen;
  // A cancelled chooser leaves the output field untouched.
  if (SelectSaveXadesFile(proposal, chosen) != 0) {
    m_editOutput->setText(ToQString(chosen));
  }
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton12 1.214");
}

void CPropertyEasyAppend::OnBnClickedButton6() {
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedButton6 1.220");
  std::u16string path;
  std::u16string name;
  // The load runs only when a file was chosen, so cancelling changes nothing. Only -1 brings the
  // earlier file back on show; after any other result the page stays as LoadSignedFile left it.
  if (SelectOpenFile(path, name, u"", u"") != 0 && LoadSignedFile(path, true) == -1) {
    ShowLoadedFileAgain();
  }
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton6 1.228");
}

bool CPropertyEasyAppend::eventFilter(QObject* watched, QEvent* event) {
  // A scroll area gets its mouse events on its viewport, so the filter watches that and not the
  // tree itself. The position passed on is therefore in viewport coordinates.
  if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      OnNMClickTree1(mouse->position().toPoint());
    } else if (mouse->button() == Qt::RightButton) {
      OnNMRClickTree1(mouse->position().toPoint());
    }
  }
  // The event is not swallowed: the tree still handles the release itself, after the page's click
  // handler has run.
  return KorvandelPage::eventFilter(watched, event);
}

void CPropertyEasyAppend::SetLanguageTexts() {
  // OnShowWindow calls this at every show. The check avoids rebuilding the texts and the
  // commitment list when the language is the one already applied.
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  // The lambda is generic because labels and buttons each have a setText but share no base class
  // that declares it.
  const auto set = [](auto* control, int entry) { control->setText(ToQString(PageText(entry).text)); };
  set(m_labelFile, 1);
  set(m_labelOutput, 2);
  set(m_checkReplace, 3);
  set(m_labelForm, 4);
  set(m_labelTarget, 6);
  set(m_checkCountersign, 7);
  set(m_labelCommitment, 8);
  set(m_labelTree, 9);
  set(m_labelServer, 10);
  set(m_checkAuthorisation, 11);
  set(m_labelLogin, 12);
  set(m_labelPassword, 13);
  set(m_labelData, 14);
  set(m_buttonSign, 16);
  // Must follow the sign button's new caption: with a stage running, it puts the button and the
  // status line back into their running state, in the new language. With 0 it shows the page idle.
  ShowStage(m_nStageStatus);
  PlaceControls();
  // A disabled form line is taken to mean that no document is on show, and both lines then get the
  // "no document" entry. Otherwise the signer and form belong to a loaded signature and stay,
  // except the countersignature text, which is put together again from entry 39 and its kept
  // suffix.
  if (!m_textForm->isEnabled()) {
    set(m_textSigner, 5);
    set(m_textForm, 5);
  } else if (m_bCountersignatureShown) {
    SetFormText(PageText(39).text + m_strCountersignatureSuffix);
  }
  // The button's caption breaks before the form's name.
  m_buttonEditor->setText(ToQString(PageText(15).text + u"\n" + kFormXl));
  FillCommitmentList();
  ShowValidationDataNoteAgain();
  update();
}

void CPropertyEasyAppend::PlaceControls() {
  const struct {
    QLabel* label;
    int entry;
    int x;
    int y;
  } places[] = {{m_labelFile, 1, 12, 1},     {m_labelOutput, 2, 12, 66},  {m_labelForm, 4, 12, 138},
                {m_labelTree, 9, 348, 138},  {m_labelTarget, 6, 12, 221}, {m_labelServer, 10, 12, 302},
                {m_labelData, 14, 12, 438}};
  // The width comes from the language entry because the filled title hides the frame line along
  // its whole width; a fixed width would cut long captions or leave a gap after short ones.
  for (const auto& place : places) {
    place.label->setGeometry(PixelPlace(place.x, place.y, PageText(place.entry).value, kLabelHeight));
  }
  // The extra height for a longer caption is taken upwards. With 0 the button lies at y 438 and is
  // 40 high; with 20 it lies at 420 and is 60 high, so its bottom edge moves only from 478 to 480.
  const int extra = PageText(15).value;
  m_buttonEditor->setGeometry(PixelPlace(285, 475 - extra, 120, 0).adjusted(0, 0, 0, extra + 40));
}

// The entry number is kept so that SetLanguageTexts can show the same stage in another language. 0
// means idle and is never looked up; other numbers index the advanced signing page's texts, not
// this page's.
void CPropertyEasyAppend::ShowStage(int statusEntry) {
  m_nStageStatus = statusEntry;
  ShowStageStatus(*m_buttonSign, *m_labelStage, PageText(16).text,
                  statusEntry != 0 ? g_pScreenTexts[ScreenTextKind::PropertyAdvSign][statusEntry].text : u"");
}

// Locking switches everything off directly. Unlocking enables only the file row here: with a file
// named, it is loaded again and the state of the other controls is left to LoadSignedFile; with an
// empty field the choices are cleared and the run controls stay disabled.
void CPropertyEasyAppend::EnablePage(bool enable) {
  WriteAppLog(u"start CPropertyEasyAppend::EnablePage " + LogNumber(enable ? 1 : 0));
  EnableControls({m_frameFile, m_editFile, m_buttonBrowseFile}, enable);
  if (!enable) {
    DisableRunControls();
    // These are not part of DisableRunControls, so a caller of that method alone leaves the
    // signer, the tree and the countersignature box as they were.
    EnableControls({m_textSigner, m_tree, m_frameTree, m_labelTree, m_checkCountersign}, false);
  } else if (!m_editFile->text().isEmpty()) {
    LoadSignedFile(ToU16(m_editFile->text()), true);
  } else {
    ClearRunChoices();
  }
  WriteAppLog(u"end CPropertyEasyAppend::EnablePage");
}

// Empties the controls only. Members such as m_strServer and m_bAuthorisation keep their old
// values until the next ReadControls. The output file and the replace box are left alone.
void CPropertyEasyAppend::ClearRunChoices() {
  m_listTargets->clear();
  m_listServers->clear();
  m_textDataNote->clear();
  m_noteFindings.reset();
  m_editLogin->clear();
  m_editPassword->clear();
  m_checkAuthorisation->setChecked(false);
}

void CPropertyEasyAppend::DisableRunControls() {
  EnableControls({m_frameForm, m_labelForm, m_textForm, m_listTargets, m_frameTarget, m_labelTarget, m_frameOutput,
                  m_labelOutput, m_checkReplace, m_editOutput, m_buttonBrowseOutput, m_frameServer, m_labelServer,
                  m_checkAuthorisation, m_listServers, m_buttonSign, m_labelLogin, m_labelPassword, m_editPassword,
                  m_editLogin, m_frameData, m_labelData, m_textDataNote, m_buttonEditor},
                 false);
}

// A negative caption entry gives an empty caption instead of a lookup. The type of the second
// argument picks the overload: a number is an entry, a string is used as it is.
MessageAnswer CPropertyEasyAppend::Say(int entry, int captionEntry, MessageIcon icon, MessageButtons buttons) {
  return Say(entry, captionEntry >= 0 ? PageText(captionEntry).text : std::u16string(), icon, buttons);
}

MessageAnswer CPropertyEasyAppend::Say(int entry, const std::u16string& caption, MessageIcon icon,
                                       MessageButtons buttons) {
  return SayText(PageText(entry).text, caption, icon, buttons);
}

MessageAnswer CPropertyEasyAppend::SayText(const std::u16string& text, const std::u16string& caption,
                                           MessageIcon icon, MessageButtons buttons) {
  MessageRequest box;
  box.text = text;
  box.caption = caption;
  box.icon = icon;
  box.buttons = buttons;
  // Every box of the page passes through here, so each one has the page as its owner.
  box.owner = this;
  return CurrentDialogServices().Message(box);
}
