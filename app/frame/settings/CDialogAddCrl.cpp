/*
 * Edits one server entry (issuer, address and lock flag) checked against the caller's lists, and
 * tries the server on request. exec() and open() load the edited row into the fields and controls,
 * and showing the dialog applies the language texts. A picked certificate goes into m_cert, and
 * the thumbprint and name are taken from there. OK and Test first copy the controls into the
 * fields, because the duplicate check and the worker use the fields, not the widgets. At most one
 * test exists at a time, held in m_test, and done() and the destructor both end it.
 */
#include "CDialogAddCrl.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "AppLog.h"
#include "CDialogSelectCert.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileChoosers.h"
#include "NamedWidget.h"
#include "PanelLook.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ServerEntryTest.h"
#include "ServerTestRun.h"
#include "TextConversions.h"

namespace {

// In characters. QLineEdit applies the limit to setText as well as to typing, so a longer address
// from an edited row is cut when loaded, and OK returns the cut one.
constexpr int kAddressLength = 260;
constexpr int kAddressWidth = 420;
constexpr char16_t kCertificateExtension[] = u"cer";
// Shown name and pattern alternate between the bars: "*.cer; *.crt" is the first name and
// "*.cer;*.crt" its pattern.
constexpr char16_t kCertificateFilter[] = u"*.cer; *.crt|*.cer;*.crt|*.*|*.*|";
// The stores whose certificates are offered as issuers, in this order.
constexpr const char16_t* kIssuerStores[] = {u"MY", u"CA", u"ROOT"};

// Entries of the dialog's texts.
enum Entry {
  // The values are positions in this dialog's text table, so they must stay in step with it;
  // renumbering one shows another entry's text.
  kIssuerCaptionText = 1,
  kTestText = 3,
  kLockText = 4,
  kFromFileCaptionText = 5,
  kFromStoresCaptionText = 6,
  kFetchText = 7,
  kOkText = 8,
  kCancelText = 9,
  kNoCertificateInFile = 10,
  kNoCertificateInFileCaption = 11,
  kNoIssuerPicked = 12,
  kNoCrlAddress = 13,
  kNoOcspAddress = 14,
  kDuplicateEntry = 15,
  kCrlTestPassed = 16,
  kCrlTestFailed = 17,
  kOcspWithoutThumbprint = 18,
  kIssuerNotFound = 19,
  kNoIssuerForOcsp = 20,
  kOcspTestPassed = 21,
  kOcspTestFailed = 22,
};

const std::u16string& Text(int entry) { return g_pScreenTexts[ScreenTextKind::DialogAddCrl][entry].text; }

}  // namespace

// Builds and wires the controls only. The caller sets its inputs after construction, so nothing
// here may depend on them; OnInitDialog brings them in.
CDialogAddCrl::CDialogAddCrl(QWidget* parent) : QDialog(parent) {
  WriteAppLog(u"start CDialogAddCrl::CDialogAddCrl");
  UseSmallDialogLook(*this);

  // The template's captions stand until the language texts and the caller's title replace them.
  m_labelFromFileCaption = MakeNamed<QLabel>(kAddCrlFromFileCaption, this);
  m_labelFromFileCaption->setText(QStringLiteral("Wskaz plik z certyfikatem wystawcy"));
  m_buttonFromFile = MakeNamed<QPushButton>(kAddCrlFromFile, this);
  m_buttonFromFile->setText(QStringLiteral("Pobierz"));
  m_labelFromStoresCaption = MakeNamed<QLabel>(kAddCrlFromStoresCaption, this);
  m_labelFromStoresCaption->setText(QStringLiteral("Wskaz certyfikat wystawcy"));
  m_buttonFromStores = MakeNamed<QPushButton>(kAddCrlFromStores, this);
  m_buttonFromStores->setText(QStringLiteral("Pobierz"));
  m_labelIssuerCaption = MakeNamed<QLabel>(kAddCrlIssuerCaption, this);
  m_labelIssuerCaption->setText(QStringLiteral("Nazwa wystawcy"));
  m_labelIssuerName = MakeNamed<QLabel>(kAddCrlIssuerName, this);
  m_labelIssuerName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // A long name is cut at the label's end rather than widening the dialog.
  m_labelIssuerName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Keeps a full line's height while no issuer is named, with 6 pixels to spare for the frame: a
  // font 16 pixels high gives 22.
  m_labelIssuerName->setMinimumHeight(m_labelIssuerName->fontMetrics().height() + 6);
  m_labelAddressCaption = MakeNamed<QLabel>(kAddCrlAddressCaption, this);
  m_labelAddressCaption->setText(QStringLiteral("Adres URI skad ma byc pobierana lista CRL"));
  m_labelAddressCaption->setWordWrap(true);
  m_editAddress = MakeNamed<QLineEdit>(kAddCrlAddress, this);
  m_editAddress->setMaxLength(kAddressLength);
  m_editAddress->setMinimumWidth(kAddressWidth);
  m_checkLock = MakeNamed<QCheckBox>(kAddCrlLock, this);
  m_checkLock->setText(QStringLiteral("Blokada adresu URI"));
  m_buttonTest = MakeNamed<QPushButton>(kAddCrlTest, this);
  m_buttonTest->setText(QStringLiteral("Test"));
  m_progress = MakeNamed<QProgressBar>(kAddCrlProgress, this);
  m_progress->setRange(0, 0);  // busy: a test has no steps to count
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(m_buttonTest->sizeHint().height() / 2);
  // The hidden bar keeps its space in the layout. Without this the dialog, which is fixed to its
  // layout's size, would grow when a test starts and shrink when it ends.
  QSizePolicy keepPlace = m_progress->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  m_progress->setSizePolicy(keepPlace);
  m_progress->hide();
  m_buttonOk = MakeNamed<QPushButton>(kAddCrlOk, this);
  m_buttonOk->setText(QStringLiteral("OK"));
  m_buttonOk->setDefault(true);
  m_buttonCancel = MakeNamed<QPushButton>(kAddCrlCancel, this);
  m_buttonCancel->setText(QStringLiteral("Anuluj"));

  auto* grid = new QGridLayout(this);
  // The dialog's size follows the layout's size hint and the user cannot change it, so longer
  // language texts resize the dialog by themselves.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setContentsMargins(14, 14, 14, 14);
  grid->setHorizontalSpacing(12);
  grid->addWidget(m_labelFromFileCaption, 0, 0);
  grid->addWidget(m_buttonFromFile, 0, 1);
  grid->addWidget(m_labelFromStoresCaption, 1, 0);
  grid->addWidget(m_buttonFromStores, 1, 1);
  grid->addItem(new QSpacerItem(0, 8), 2, 0);
  grid->addWidget(m_labelIssuerCaption, 3, 0, 1, 2);
  grid->addWidget(m_labelIssuerName, 4, 0, 1, 2);
  grid->addItem(new QSpacerItem(0, 8), 5, 0);
  grid->addWidget(m_labelAddressCaption, 6, 0, 1, 2);
  grid->addWidget(m_editAddress, 7, 0, 1, 2);
  grid->addWidget(m_checkLock, 8, 0);
  grid->addWidget(m_buttonTest, 8, 1);
  grid->addWidget(m_progress, 9, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_buttonOk);
  buttons->addWidget(m_buttonCancel);
  grid->addLayout(buttons, 10, 0, 1, 2);
  grid->setColumnStretch(0, 1);

  connect(m_buttonFromFile, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonFromStores, &QPushButton::clicked, this, [this] { OnBnClickedButton2(); });
  connect(m_buttonTest, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });
  connect(m_buttonOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
  WriteAppLog(u"end CDialogAddCrl::CDialogAddCrl");
}

// Needed when the dialog is destroyed without passing through done(): the run's callback holds
// this object. StopTest may still use the progress bar and the button here, since child widgets
// are deleted later, in the base class destructor.
CDialogAddCrl::~CDialogAddCrl() { StopTest(); }

// The inputs must be set before this call. A plain show() would skip OnInitDialog and leave the
// controls without the caller's values.
int CDialogAddCrl::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDialogAddCrl::open() {
  OnInitDialog();
  QDialog::open();
}

void CDialogAddCrl::OnInitDialog() {
  WriteAppLog(u"start CDialogAddCrl::OnInitDialog");
  setWindowTitle(ToQString(m_strTitle));
  // The address caption repeats the title, so the caller's title must suit both places.
  // SetLanguageTexts leaves this label alone for that reason.
  m_labelAddressCaption->setText(ToQString(m_strTitle));
  const size_t rows = RowCount();
  // With -1 (a new entry), or a row beyond the lists, the fields keep what they held before the
  // call and go into the controls as they are. The sign is tested first because the cast would
  // turn -1 into a huge row number.
  if (m_nEditedRow >= 0 && static_cast<size_t>(m_nEditedRow) < rows) {
    const auto row = static_cast<size_t>(m_nEditedRow);
    m_strIssuerName = (*m_pIssuers)[row];
    m_strAddress = (*m_pUrls)[row];
    m_nLock = (*m_pLocks)[row];
    m_strIssuerSha1 = (*m_pSha1)[row];
  }
  m_labelIssuerName->setText(ToQString(m_strIssuerName));
  m_editAddress->setText(ToQString(m_strAddress));
  m_checkLock->setChecked(m_nLock != 0);
  // A CRL entry's lock is not offered: a new one has none, a changed one keeps its own.
  m_checkLock->setVisible(m_nKind != kAddCrlKindCrl);
  WriteAppLog(u"end CDialogAddCrl::OnInitDialog");
}

void CDialogAddCrl::showEvent(QShowEvent* event) {
  WriteAppLog(u"start CDialogAddCrl::OnShowWindow");
  QDialog::showEvent(event);
  SetLanguageTexts();
  WriteAppLog(u"end CDialogAddCrl::OnShowWindow");
}

// Does nothing when the texts of the current language are already applied, so repeated show events
// cost little. The applied language starts at -1, which lets the first showing replace the
// captions set in the constructor.
void CDialogAddCrl::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  m_labelIssuerCaption->setText(ToQString(Text(kIssuerCaptionText)));
  m_buttonTest->setText(ToQString(Text(kTestText)));
  m_checkLock->setText(ToQString(Text(kLockText)));
  m_labelFromFileCaption->setText(ToQString(Text(kFromFileCaptionText)));
  m_labelFromStoresCaption->setText(ToQString(Text(kFromStoresCaptionText)));
  m_buttonFromFile->setText(ToQString(Text(kFetchText)));
  m_buttonFromStores->setText(ToQString(Text(kFetchText)));
  m_buttonOk->setText(ToQString(Text(kOkText)));
  m_buttonCancel->setText(ToQString(Text(kCancelText)));
  // Sized for the new texts before it is drawn.
  layout()->activate();
}

// The shortest list sets the limit, so a row below it can be read from all four. With sizes 3, 3,
// 2 and 3 the result is 2, and the third row is neither loaded nor compared.
size_t CDialogAddCrl::RowCount() const {
  if (m_pIssuers == nullptr || m_pUrls == nullptr || m_pSha1 == nullptr || m_pLocks == nullptr) {
    return 0;
  }
  return std::min({m_pIssuers->size(), m_pUrls->size(), m_pSha1->size(), m_pLocks->size()});
}

// Also reads the lock box while it is hidden for a CRL entry; OnInitDialog has put the entry's own
// lock there, so the value passes through unchanged.
void CDialogAddCrl::ReadControls() {
  m_strAddress = ToU16(m_editAddress->text());
  m_nLock = m_checkLock->isChecked() ? 1 : 0;
}

// Call only after m_cert has accepted a certificate. Thumbprint, name and label change together,
// so the duplicate check compares the same issuer the user sees.
void CDialogAddCrl::TakeHeldCertificate() {
  m_strIssuerSha1 = m_cert.GetHash(1);
  m_strIssuerName = m_cert.GetShortCertificateName();
  m_labelIssuerName->setText(ToQString(m_strIssuerName));
}

// Leaves the dialog open with an empty label, which is what OnBnClickedOk tests, so OK is refused
// until another issuer is picked.
void CDialogAddCrl::DropIssuer() {
  // The name shown is always the one OK returns, so no stale name passes for a picked issuer.
  m_cert.SetCertificate({});
  m_strIssuerSha1.clear();
  m_strIssuerName.clear();
  m_labelIssuerName->clear();
}

void CDialogAddCrl::ShowMessage(const std::u16string& text, std::u16string_view caption,
                                MessageIcon icon) {
  CurrentDialogServices().Message(
      MessageRequest{text, std::u16string(caption), MessageButtons::Ok, icon, this});
}

void CDialogAddCrl::OnBnClickedButton1() {
  WriteAppLog(u"start CDialogAddCrl::OnBnClickedButton1");
  std::vector<uint8_t> bytes;
  std::u16string path;
  std::u16string name;
  const int read = SelectAndReadFile(bytes, path, kCertificateExtension, kCertificateFilter, name);
  // Zero with an empty path means that no file was chosen, and the present issuer stays. Zero with
  // a path goes on, and as nothing is taken it ends in the error message below.
  if (read == 0 && path.empty()) {
    WriteAppLog(u"end CDialogAddCrl::OnBnClickedButton1 cancelled");
    return;
  }
  bool taken = false;
  if (read != 0 && !bytes.empty()) {
    // The bytes are tried as they are first, and as base64 text only when that is refused.
    taken = m_cert.SetCertificate(bytes);
    if (!taken) {
      // Text ends at its first zero byte.
      const char* text = reinterpret_cast<const char*>(bytes.data());
      taken = m_cert.SetBase64Encoded(WideFromNarrow(std::string_view(text, strnlen(text, bytes.size()))));
    }
  }
  if (taken) {
    TakeHeldCertificate();
  } else {
    DropIssuer();
    ShowMessage(Text(kNoCertificateInFile), Text(kNoCertificateInFileCaption), MessageIcon::Error);
  }
  WriteAppLog(u"end CDialogAddCrl::OnBnClickedButton1");
}

// Offers the certificates of all issuer stores in one list. Cancelling keeps the present issuer; a
// chosen certificate that m_cert does not accept drops it, without a message.
void CDialogAddCrl::OnBnClickedButton2() {
  WriteAppLog(u"start CDialogAddCrl::OnBnClickedButton2");
  CDialogSelectCert chooser(this);
  for (const char16_t* store : kIssuerStores) {
    std::vector<CertListEntry> entries = MyCertificate::GetCertificates(store);
    chooser.m_entries.insert(chooser.m_entries.end(), std::make_move_iterator(entries.begin()),
                             std::make_move_iterator(entries.end()));
  }
  if (chooser.exec() == QDialog::Accepted) {
    if (m_cert.SetCertificate(chooser.m_cert.Der())) {
      TakeHeldCertificate();
    } else {
      DropIssuer();
    }
  }
  WriteAppLog(u"end CDialogAddCrl::OnBnClickedButton2");
}

// Checks the issuer, then the address, then duplicates, and shows only the first objection; the
// dialog stays open after each.
void CDialogAddCrl::OnBnClickedOk() {
  WriteAppLog(u"start CDialogAddCrl::OnBnClickedOk");
  if (m_labelIssuerName->text().isEmpty()) {
    ShowMessage(Text(kNoIssuerPicked), kProgramTitle, MessageIcon::None);
  } else if (m_editAddress->text().isEmpty()) {
    ShowMessage(Text(m_nKind == kAddCrlKindCrl ? kNoCrlAddress : kNoOcspAddress), kProgramTitle,
                MessageIcon::None);
  } else {
    // Must come before DuplicateRow, which compares m_strAddress and m_nLock and would otherwise
    // see the values from before the user's changes.
    ReadControls();
    const int duplicate = DuplicateRow();
    if (duplicate >= 0) {
      // Names the issuer of the row in the way. When the clash is over an address lock, that can
      // be another issuer than the one picked here.
      ShowMessage(FormatTexts(Text(kDuplicateEntry), {(*m_pIssuers)[static_cast<size_t>(duplicate)]}),
                  kProgramTitle, MessageIcon::None);
    } else {
      ReadControls();
      accept();
    }
  }
  WriteAppLog(u"end CDialogAddCrl::OnBnClickedOk");
}

int CDialogAddCrl::DuplicateRow() const {
  const size_t rows = RowCount();
  for (size_t row = 0; row < rows; ++row) {
    // The edited row may equal itself. For a new entry m_nEditedRow is -1, which matches no row,
    // so all of them are compared.
    if (static_cast<int>(row) == m_nEditedRow) {
      continue;
    }
    // One unlocked entry per issuer; and one address is locked for all issuers or for none.
    const int lock = (*m_pLocks)[row];
    // Take a row with issuer A, address X and lock 1. A new entry with X and lock 0 clashes, as
    // the locks differ; A with X and lock 1 passes both tests. The locks are compared as numbers,
    // so the caller's lists must hold 0 or 1, the values ReadControls produces.
    if (((*m_pSha1)[row] == m_strIssuerSha1 && lock == 0 && m_nLock == 0) ||
        ((*m_pUrls)[row] == m_strAddress && lock != m_nLock)) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

void CDialogAddCrl::OnBnClickedCancel() {
  WriteAppLog(u"start CDialogAddCrl::OnBnClickedCancel");
  reject();
  WriteAppLog(u"end CDialogAddCrl::OnBnClickedCancel");
}

void CDialogAddCrl::OnBnClickedButton3() {
  WriteAppLog(u"start CDialogAddCrl::OnBnClickedButton3");
  // The button is disabled during a test, but this handler is public and can be called directly; a
  // second run would replace the one held in m_test.
  if (m_test) {
    WriteAppLog(u"end CDialogAddCrl::OnBnClickedButton3 running");
    return;
  }
  ReadControls();
  if (HoldIssuerForTest()) {
    StartTest();
  }
  WriteAppLog(u"end CDialogAddCrl::OnBnClickedButton3");
}

// An edited row brings only a thumbprint, so its certificate is looked up at the first test and
// then kept in m_cert for later ones. Returns false after showing the reason.
bool CDialogAddCrl::HoldIssuerForTest() {
  const bool crl = m_nKind == kAddCrlKindCrl;
  // A CRL test without an issuer fails as any other failed CRL test does.
  const auto refuse = [this, crl](int ocspEntry) {
    // The entry passed in counts for OCSP only; a CRL entry gets the same failure text whichever
    // step refused.
    if (crl) {
      ShowMessage(Text(kCrlTestFailed), u"", MessageIcon::Error);
    } else {
      ShowMessage(Text(ocspEntry), kProgramTitle, MessageIcon::None);
    }
    return false;
  };
  if (m_strIssuerSha1.empty()) {
    return refuse(kOcspWithoutThumbprint);
  }
  if (!m_cert.HasCertificate()) {
    std::optional<std::vector<uint8_t>> found = FindIssuerByThumbprint(m_strIssuerSha1);
    if (!found) {
      return refuse(kIssuerNotFound);
    }
    m_cert.SetCertificate(std::move(*found));
  }
  // The result of SetCertificate above is not used; whether a certificate is held now decides.
  // refuse() returns false, so its value can end the expression.
  return m_cert.HasCertificate() || refuse(kNoIssuerForOcsp);
}

// Expects an issuer held by HoldIssuerForTest and the fields filled by ReadControls.
void CDialogAddCrl::StartTest() {
  // The work captures copies of the address and certificate, so the worker never reads the
  // dialog's fields, which the user can change meanwhile.
  const std::string address = NarrowFromWide(m_strAddress);
  const std::vector<uint8_t> issuer = m_cert.Der();
  ServerTestRun::Work work;
  if (m_nKind == kAddCrlKindCrl) {
    work = [address, issuer](const std::atomic<int32_t>& stop) { return TestCrlServer(address, issuer, stop); };
  } else {
    // The OCSP test takes no stop flag, so joining its worker lasts until the call returns; the
    // CRL test is given the flag.
    work = [address, issuer](const std::atomic<int32_t>&) { return TestOcspServer(address, issuer); };
  }
  m_buttonTest->setEnabled(false);
  m_progress->show();
  m_test = std::make_unique<ServerTestRun>(*this, std::move(work),
                                           [this](bool passed) { ShowTestResult(passed); });
}

// Changes widgets, so it has to be called in the GUI thread.
void CDialogAddCrl::ShowTestResult(bool passed) {
  WriteAppLog(u"start CDialogAddCrl::ShowTestResult");
  // The dialog returns to its idle state before the message, so TestRunning() is already false and
  // the bar is gone while the box is open.
  m_test.reset();
  m_progress->hide();
  m_buttonTest->setEnabled(true);
  const bool crl = m_nKind == kAddCrlKindCrl;
  if (passed) {
    ShowMessage(Text(crl ? kCrlTestPassed : kOcspTestPassed), u"", MessageIcon::Information);
  } else {
    ShowMessage(Text(crl ? kCrlTestFailed : kOcspTestFailed), u"", MessageIcon::Error);
  }
  WriteAppLog(u"end CDialogAddCrl::ShowTestResult");
}

bool CDialogAddCrl::TestRunning() const { return m_test != nullptr; }

// Harmless without a test, so done() and the destructor can both call it. It restores the controls
// and shows no result.
void CDialogAddCrl::StopTest() {
  if (m_test) {
    m_test->Stop();
    m_test.reset();
    m_progress->hide();
    m_buttonTest->setEnabled(true);
  }
}

// accept() and reject() both lead here in Qt, so OK, Cancel and Escape need no stopping code of
// their own.
void CDialogAddCrl::done(int result) {
  StopTest();
  QDialog::done(result);
}
