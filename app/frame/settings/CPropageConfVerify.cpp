/*
 * Lets the user edit two server lists, the OCSP switch and the trusted-list source on working
 * copies. Showing the page applies the language, then copies the application's values into
 * m_loaded, the working members and the widgets; hiding it reads the widgets back, compares them
 * with m_loaded and offers a save. CRL and OCSP share one set of routines, chosen by ServerKind. A
 * lock changed in a cell exists only in the list view at first, so ReadList runs before the
 * working vectors are used and FillList after they change. A save first merges in servers added to
 * the application's lists meanwhile.
 */
#include "CPropageConfVerify.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <mutex>

#include "AppLog.h"
#include "CDialogAddCrl.h"
#include "CEditList.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KorvandelApp.h"
#include "LanguageTextLists.h"
#include "NamedWidget.h"
#include "PageHost.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SettingsHeadingStrip.h"
#include "TextConversions.h"

namespace {

constexpr int kPageWidth = 597;
constexpr int kPageHeight = 494;

// The trusted-list group's caption and its three choices are the four lines of entry 0 (the
// page has no other free entry for them); an entry without four lines leaves the Polish texts.
constexpr int kTslTexts = 0;
constexpr char16_t kTslCaption[] = u"Listy TSL (wystawcy certfiatów kwalifikowanych)";
// The position is the value kept in m_nTslMode: 0 for the national list, 1 for the European one, 2
// for the built-in one. Reordering these lines would change the meaning of stored settings.
constexpr const char16_t* kTslChoices[3] = {
    u"Korzystaj z krajowej listy TSL publikowanej przez NCCERT",
    u"Korzystaj z listy list TSL publikowanej przez Komisję Europejską",
    u"Korzystaj z listy TSL dołączonej do programu"};

// The caption and the three choices in the current language.
QStringList TslTexts() {
  const QStringList lines = ToQString(g_pScreenTexts[ScreenTextKind::PropageConfVerify][kTslTexts].text)
                                .split(QStringLiteral("\r\n"));
  // QString() compares equal to an empty string, so a blank line among the four also brings back
  // the Polish texts. SetLanguageTexts indexes the result from 0 to 3 without a check, so both
  // returns must give exactly four strings.
  if (lines.size() == 4 && !lines.contains(QString())) {
    return lines;
  }
  return {ToQString(kTslCaption), ToQString(kTslChoices[0]), ToQString(kTslChoices[1]),
          ToQString(kTslChoices[2])};
}
// Same order as kTslChoices, since one index picks the object name, the text and the mode.
constexpr const char* kTslNames[3] = {kConfVerifyTslNational, kConfVerifyTslEuropean, kConfVerifyTslBuiltIn};

// Texts of the page: the lock words, list messages and the question on leaving.
constexpr int kLocked = 12;
// The two lock words are data as well as display: ReadList gets the flag by comparing the cell
// with entry 12, so within one language the two texts must differ.
constexpr int kUnlocked = 13;

const TextEntry& Text(int entry) { return g_pScreenTexts[ScreenTextKind::PropageConfVerify][entry]; }

// Brings thumbprints to one spelling so that ValidateList can compare them directly: "ab 1f"
// becomes "AB1F". Only the plain space is dropped and only a to z are raised; tabs and other
// separators pass through.
std::u16string UpperWithoutBlanks(const std::u16string& text) {
  std::u16string out;
  for (const char16_t unit : text) {
    if (unit != u' ') {
      out += (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
    }
  }
  return out;
}

// Entries of `now` beyond those of `loaded` (matched as whole entries, each once): what was
// added to the application object after the page loaded it.
CPropageConfVerify::ServerEntries AddedSince(const CPropageConfVerify::ServerEntries& loaded,
                                             const CPropageConfVerify::ServerEntries& now) {
  // A difference that respects duplicates: a loaded entry accounts for one entry of `now` at most,
  // which the matched flags track. With loaded {A, B} and now {A, A, C}, the first A uses up the
  // loaded A and the result is {A, C}. Entries missing from `now` are not reported.
  CPropageConfVerify::ServerEntries added;
  std::vector<bool> matched(loaded.issuers.size(), false);
  for (size_t i = 0; i < now.issuers.size(); ++i) {
    bool found = false;
    for (size_t k = 0; k < loaded.issuers.size() && !found; ++k) {
      if (!matched[k] && loaded.issuers[k] == now.issuers[i] && loaded.urls[k] == now.urls[i] &&
          loaded.sha1[k] == now.sha1[i] && loaded.locks[k] == now.locks[i]) {
        matched[k] = true;
        found = true;
      }
    }
    if (!found) {
      // The four vectors are parallel, so a push goes to all of them; leaving one out would shift
      // the values of later entries.
      added.issuers.push_back(now.issuers[i]);
      added.urls.push_back(now.urls[i]);
      added.sha1.push_back(now.sha1[i]);
      added.locks.push_back(now.locks[i]);
    }
  }
  return added;
}

// Appends the added entries the page does not hold already.
void KeepAdded(CPropageConfVerify::ServerEntries& page, const CPropageConfVerify::ServerEntries& added) {
  // The page list grows inside the loop, so later entries are also compared with those just
  // appended: adding {C, C} to a page without C appends it once.
  for (size_t i = 0; i < added.issuers.size(); ++i) {
    bool held = false;
    for (size_t k = 0; k < page.issuers.size() && !held; ++k) {
      // The issuer name is left out of the comparison, so a server the user has already entered
      // under another name is not appended a second time.
      held = page.urls[k] == added.urls[i] && page.sha1[k] == added.sha1[i] && page.locks[k] == added.locks[i];
    }
    if (!held) {
      page.issuers.push_back(added.issuers[i]);
      page.urls.push_back(added.urls[i]);
      page.sha1.push_back(added.sha1[i]);
      page.locks.push_back(added.locks[i]);
    }
  }
}

}  // namespace

// The controls get their geometry before OnInitDialog runs, because the column widths are computed
// from the list width. Most texts are left to SetLanguageTexts, whose first call gets past its
// language test because m_nAppliedLanguage starts at -1.
CPropageConfVerify::CPropageConfVerify(PageHost& host, QWidget* parent)
    : SettingsPage(host, parent, kHeadingVerification, kPageWidth) {
  WriteAppLog(u"start CPropageConfVerify::CPropageConfVerify");
  setFixedSize(kPageWidth, kPageHeight);

  m_labelCrl = MakeNamed<QLabel>(kConfVerifyCrlCaption, this);
  m_listCrl = MakeNamed<CEditList>(kConfVerifyCrlList, this);
  m_buttonCrlAdd = MakeNamed<QPushButton>(kConfVerifyCrlAdd, this);
  m_buttonCrlEdit = MakeNamed<QPushButton>(kConfVerifyCrlEdit, this);
  m_buttonCrlDelete = MakeNamed<QPushButton>(kConfVerifyCrlDelete, this);
  m_labelOcsp = MakeNamed<QLabel>(kConfVerifyOcspCaption, this);
  m_checkUseOcsp = MakeNamed<QCheckBox>(kConfVerifyUseOcsp, this);
  m_listOcsp = MakeNamed<CEditList>(kConfVerifyOcspList, this);
  m_buttonOcspAdd = MakeNamed<QPushButton>(kConfVerifyOcspAdd, this);
  m_buttonOcspEdit = MakeNamed<QPushButton>(kConfVerifyOcspEdit, this);
  m_buttonOcspDelete = MakeNamed<QPushButton>(kConfVerifyOcspDelete, this);
  m_labelTsl = MakeNamed<QLabel>(kConfVerifyTslCaption, this);
  // The group is exclusive by default, which makes the three radio buttons a single choice. As a
  // child of the page it is deleted with it.
  auto* sources = new QButtonGroup(this);
  for (int source = 0; source < 3; ++source) {
    m_radioTsl[source] = MakeNamed<QRadioButton>(kTslNames[source], this);
    Sheet().OnCtlColor(*m_radioTsl[source]);
    sources->addButton(m_radioTsl[source], source);
  }
  m_buttonSave = MakeNamed<QPushButton>(kConfVerifySave, this);
  Sheet().OnCtlColor(*m_checkUseOcsp);

  // The page is as large as the settings frame: both lists and the trusted-list group fit it
  // one below the other, each list with its buttons beside it.
  m_listCrl->setGeometry(18, 58, 452, 118);
  m_buttonCrlAdd->setGeometry(480, 58, 100, 26);
  m_buttonCrlEdit->setGeometry(480, 90, 100, 26);
  m_buttonCrlDelete->setGeometry(480, 122, 100, 26);
  m_checkUseOcsp->setGeometry(27, 202, 553, 20);
  m_listOcsp->setGeometry(18, 226, 452, 118);
  m_buttonOcspAdd->setGeometry(480, 226, 100, 26);
  m_buttonOcspEdit->setGeometry(480, 258, 100, 26);
  m_buttonOcspDelete->setGeometry(480, 290, 100, 26);
  m_labelTsl->setGeometry(30, 356, 550, 16);
  for (int source = 0; source < 3; ++source) {
    // Rows start at 376, 398 and 420; the last one ends at 440, 12 above the save button.
    m_radioTsl[source]->setGeometry(27, 376 + 22 * source, 553, 20);
  }
  m_buttonSave->setGeometry(450, 452, 130, 28);

  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedButton4(); });
  connect(m_buttonCrlAdd, &QPushButton::clicked, this, [this] { OnBnClickedButton5(); });
  connect(m_buttonCrlEdit, &QPushButton::clicked, this, [this] { OnBnClickedButton14(); });
  connect(m_buttonCrlDelete, &QPushButton::clicked, this, [this] { OnBnClickedButton7(); });
  connect(m_buttonOcspAdd, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonOcspEdit, &QPushButton::clicked, this, [this] { OnBnClickedButton13(); });
  connect(m_buttonOcspDelete, &QPushButton::clicked, this, [this] { OnBnClickedButton6(); });
  // Delete on a list deletes its selected entry as its delete button does, question included.
  m_listCrl->m_deleteKey = [this](int) { OnBnClickedButton7(); };
  // Both lambdas ignore their argument, because the handler finds the row itself through
  // SelectionMark.
  m_listOcsp->m_deleteKey = [this](int) { OnBnClickedButton6(); };
  OnInitDialog();
  WriteAppLog(u"end CPropageConfVerify::CPropageConfVerify");
}

void CPropageConfVerify::OnInitDialog() {
  WriteAppLog(u"start CPropageConfVerify::OnInitDialog");
  for (CEditList* list : {m_listCrl, m_listOcsp}) {
    list->setColumnCount(4);
    // Column widths: 20, 40, 20 and 20 per cent of the list's client width.
    const int client = list->width() - 2 * list->frameWidth();
    // Integer division rounds down and the stretched last section takes what is left. With a frame
    // width of 2 the client width is 452 - 4 = 448, giving 89, 179, 89 and 89, with 2 pixels over.
    const int widths[4] = {client * 20 / 100, client * 40 / 100, client * 20 / 100, client * 20 / 100};
    for (int column = 0; column < 4; ++column) {
      list->setColumnWidth(column, widths[column]);
    }
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->SetCurrentRange(&m_lockRange);
  }
  WriteAppLog(u"end CPropageConfVerify::OnInitDialog");
}

// Can be const and still hand out a list that may be changed, since the page holds only pointers
// to its widgets.
CEditList& CPropageConfVerify::ListOf(ServerKind kind) const {
  return kind == ServerKind::Crl ? *m_listCrl : *m_listOcsp;
}

// Returns the working copy itself, so callers change the page's state through it. It pairs with
// ListOf: row n of the view stands for index n of the four vectors.
CPropageConfVerify::ServerEntries& CPropageConfVerify::EntriesOf(ServerKind kind) {
  return kind == ServerKind::Crl ? m_crl : m_ocsp;
}

void CPropageConfVerify::OnShowWindow(bool show) {
  WriteAppLog(u"start CPropageConfVerify::OnShowWindow");
  if (show) {
    // The language comes first: FillList writes the lock words of the current language, and rows
    // kept from an earlier visit need theirs translated before they are read back.
    SetLanguageTexts();
    // The flag is 1 after a save wanted on leaving was refused or failed. The rows then still hold
    // the user's edits, which a reload would throw away.
    if (m_bKeep == 0) {
      LoadFromApplication();
    }
  } else {
    OfferToSave();
  }
  WriteAppLog(u"end CPropageConfVerify::OnShowWindow");
}

// Takes a snapshot under the lock, so that the four vectors of a list belong together; without it
// a copy could catch an entry half added. The lock is released on return and callers work on the
// copy.
CPropageConfVerify::VerifySettings CPropageConfVerify::ApplicationSettings() {
  CKorvandelApp& app = Host().App();
  // Verification adds servers to these lists on its own threads.
  const std::lock_guard<std::mutex> lists(app.m_serverListsLock);
  VerifySettings settings;
  settings.crl = ServerEntries{app.m_crlIssuers, app.m_crlUrls, app.m_crlSha1,
                               std::vector<int>(app.m_crlLocks.begin(), app.m_crlLocks.end())};
  settings.ocsp = ServerEntries{app.m_ocspIssuers, app.m_ocspUrls, app.m_ocspSha1,
                                std::vector<int>(app.m_ocspLocks.begin(), app.m_ocspLocks.end())};
  settings.useOcsp = app.m_bUseOcsp;
  settings.tslMode = app.m_nTslMode;
  return settings;
}

void CPropageConfVerify::LoadFromApplication() {
  // m_loaded stays as the baseline while the other members are edited. OfferToSave compares
  // against it, and CopyAndSave uses it to tell which application entries are new.
  m_loaded = ApplicationSettings();
  m_crl = m_loaded.crl;
  m_ocsp = m_loaded.ocsp;
  m_bUseOcsp = m_loaded.useOcsp;
  m_nTslMode = m_loaded.tslMode;
  for (int source = 0; source < 3; ++source) {
    m_radioTsl[source]->setChecked(source == m_nTslMode);
  }
  m_checkUseOcsp->setChecked(m_bUseOcsp != 0);
  FillCrlList();
  FillOcspList();
}

void CPropageConfVerify::FillCrlList() { FillList(ServerKind::Crl); }

void CPropageConfVerify::FillOcspList() { FillList(ServerKind::Ocsp); }

void CPropageConfVerify::FillList(ServerKind kind) {
  CEditList& list = ListOf(kind);
  const ServerEntries& entries = EntriesOf(kind);
  // Starting from no rows makes the view match the vectors index for index, which ReadList and the
  // row numbers given to RunEntryDialog depend on.
  list.setRowCount(0);
  for (size_t row = 0; row < entries.issuers.size(); ++row) {
    const int at = list.InsertRow(static_cast<int>(row), ToQString(entries.issuers[row]));
    list.SetCellText(at, kServerAddressColumn, ToQString(entries.urls[row]));
    list.SetCellText(at, kServerThumbprintColumn, ToQString(entries.sha1[row]));
    // The flag is shown as a word: 1 gives the locked text, any other value the unlocked one.
    list.SetCellText(at, kServerLockColumn, ToQString(Text(entries.locks[row] == 1 ? kLocked : kUnlocked).text));
  }
  list.viewport()->update();
}

// Replaces the working copy with what the view shows, in row order; an empty view gives empty
// vectors. Changes held only in the vectors would be lost here, which is why adding, editing and
// deleting end with FillList.
void CPropageConfVerify::ReadList(ServerKind kind) {
  const CEditList& list = ListOf(kind);
  ServerEntries& entries = EntriesOf(kind);
  entries = ServerEntries{};
  for (int row = 0; row < list.rowCount(); ++row) {
    entries.issuers.push_back(ToU16(list.CellText(row, kServerIssuerColumn)));
    entries.urls.push_back(ToU16(list.CellText(row, kServerAddressColumn)));
    entries.sha1.push_back(UpperWithoutBlanks(ToU16(list.CellText(row, kServerThumbprintColumn))));
    // Any text other than the current word for locked counts as 0. After a language change the
    // cells must therefore be translated by SetLanguageTexts before this runs.
    entries.locks.push_back(ToU16(list.CellText(row, kServerLockColumn)) == Text(kLocked).text ? 1 : 0);
  }
}

void CPropageConfVerify::ReadLists() {
  ReadList(ServerKind::Crl);
  ReadList(ServerKind::Ocsp);
}

void CPropageConfVerify::ReadControls() {
  m_bUseOcsp = m_checkUseOcsp->isChecked() ? 1 : 0;
  // Stays 0 when no radio button is checked.
  m_nTslMode = 0;
  for (int source = 0; source < 3; ++source) {
    if (m_radioTsl[source]->isChecked()) {
      m_nTslMode = source;
    }
  }
}

// Builds the result from the members, not the widgets, so ReadControls and ReadLists must run
// first for it to reflect what the user sees.
CPropageConfVerify::VerifySettings CPropageConfVerify::PageSettings() const {
  return VerifySettings{m_crl, m_ocsp, m_bUseOcsp, m_nTslMode};
}

bool CPropageConfVerify::ValidateList(ServerKind kind) {
  const ServerEntries& entries = EntriesOf(kind);
  // Messages of the CRL list, and 4 entries further on those of the OCSP list.
  const int first = kind == ServerKind::Crl ? 16 : 20;
  std::u16string refusal;
  for (size_t i = 0; i < entries.issuers.size() && refusal.empty(); ++i) {
    if (entries.issuers[i].empty()) {
      refusal = Text(first).text;
    } else if (entries.urls[i].empty()) {
      refusal = FormatTexts(Text(first + 1).text, {entries.issuers[i]});
    } else if (entries.sha1[i].empty()) {
      refusal = FormatTexts(Text(first + 2).text, {entries.issuers[i]});
    }
    for (size_t k = i + 1; k < entries.issuers.size() && refusal.empty(); ++k) {
      // Entries with the same thumbprint clash when both are unlocked, or when they share an
      // address but differ in lock. One locked and one unlocked entry at different addresses pass,
      // as do two locked ones. Starting k at i + 1 tests a pair once.
      const bool bothUnlocked = entries.locks[i] == 0 && entries.locks[k] == 0;
      const bool oneAddressTwoLocks = entries.urls[i] == entries.urls[k] && entries.locks[i] != entries.locks[k];
      if (entries.sha1[i] == entries.sha1[k] && (bothUnlocked || oneAddressTwoLocks)) {
        refusal = FormatTexts(Text(first + 3).text, {entries.issuers[i], entries.issuers[k]});
      }
    }
  }
  if (refusal.empty()) {
    return true;
  }
  Host().Dialogs().Message(MessageRequest{refusal, Text(15).text, MessageButtons::Ok, MessageIcon::None, this});
  return false;
}

// The OCSP list is checked only when the CRL list passes, so at most one message appears.
// Thumbprints are compared as plain text, so ReadLists must have normalised them beforehand.
bool CPropageConfVerify::Validate() { return ValidateList(ServerKind::Crl) && ValidateList(ServerKind::Ocsp); }

bool CPropageConfVerify::CopyAndSave() {
  CKorvandelApp& app = Host().App();
  {
    // Held over both the merge and the copying: a server added by another thread between the two
    // would otherwise be overwritten. The block ends before SaveCrl, so the file is written
    // without this guard.
    const std::lock_guard<std::mutex> lists(app.m_serverListsLock);
    // Servers verification added since the page loaded stay, after the page's own entries.
    const ServerEntries addedCrl = AddedSince(m_loaded.crl, ServerEntries{app.m_crlIssuers, app.m_crlUrls, app.m_crlSha1,
                                                                          std::vector<int>(app.m_crlLocks.begin(), app.m_crlLocks.end())});
    const ServerEntries addedOcsp = AddedSince(m_loaded.ocsp, ServerEntries{app.m_ocspIssuers, app.m_ocspUrls, app.m_ocspSha1,
                                                                            std::vector<int>(app.m_ocspLocks.begin(), app.m_ocspLocks.end())});
    // Has to come before the assignments, which replace the application's lists as a whole. With
    // {A} loaded, {A, N} now in the application and {A, B} on the page, the saved list is {A, B,
    // N}.
    KeepAdded(m_crl, addedCrl);
    KeepAdded(m_ocsp, addedOcsp);
    app.m_nTslMode = m_nTslMode;
    app.m_ocspIssuers = m_ocsp.issuers;
    app.m_ocspUrls = m_ocsp.urls;
    app.m_ocspSha1 = m_ocsp.sha1;
    app.m_ocspLocks.assign(m_ocsp.locks.begin(), m_ocsp.locks.end());
    app.m_bUseOcsp = m_bUseOcsp;
    app.m_crlIssuers = m_crl.issuers;
    app.m_crlUrls = m_crl.urls;
    app.m_crlSha1 = m_crl.sha1;
    app.m_crlLocks.assign(m_crl.locks.begin(), m_crl.locks.end());
    // The view must show the merged rows too, or the next ReadList would drop them from the
    // working copy.
    if (!addedCrl.issuers.empty()) {
      FillCrlList();
    }
    if (!addedOcsp.issuers.empty()) {
      FillOcspList();
    }
  }
  // The application object now holds these values, so the page counts as unchanged from here on,
  // whatever the file write returns.
  m_loaded = PageSettings();
  if (app.SaveCrl() == 0) {
    Host().Dialogs().Message(MessageRequest{Text(24).text, u"", MessageButtons::Ok, MessageIcon::Error, this});
    return false;
  }
  return true;
}

void CPropageConfVerify::OnBnClickedButton4() {
  WriteAppLog(u"start CPropageConfVerify::OnBnClickedButton4");
  ReadControls();
  ReadLists();
  // A refused list is never copied, and the success message needs both steps to return true. A
  // step that fails has already shown its own message.
  if (Validate() && CopyAndSave()) {
    Host().Dialogs().Message(MessageRequest{Text(25).text, u"", MessageButtons::Ok, MessageIcon::Information, this});
  }
  WriteAppLog(u"end CPropageConfVerify::OnBnClickedButton4");
}

void CPropageConfVerify::OfferToSave() {
  ReadControls();
  // Cleared before the early return, so that leaving without changes lets the next show load fresh
  // values.
  m_bKeep = 0;
  ReadLists();
  // Any change asks: either list (locks included), the OCSP switch or the trusted-list source.
  if (PageSettings() == m_loaded) {
    return;
  }
  // A save that was wanted but did not succeed keeps the edits for the next show. Otherwise the
  // flag stays 0 and the next show reloads, which drops edits the user chose not to save.
  if (AskToSave(Text(14).text, Text(15).text) && !(Validate() && CopyAndSave())) {
    m_bKeep = 1;
  }
}

void CPropageConfVerify::OnBnClickedButton5() {
  WriteAppLog(u"start CPropageConfVerify::OnBnClickedButton5");
  AddEntry(ServerKind::Crl);
  WriteAppLog(u"end CPropageConfVerify::OnBnClickedButton5");
}

void CPropageConfVerify::OnBnClickedButton1() {
  WriteAppLog(u"start CPropageConfVerify::OnBnClickedButton1");
  AddEntry(ServerKind::Ocsp);
  WriteAppLog(u"end CPropageConfVerify::OnBnClickedButton1");
}

void CPropageConfVerify::OnBnClickedButton14() {
  WriteAppLog(u"start CPropageConfVerify::OnBnClickedButton14");
  EditEntry(ServerKind::Crl);
  WriteAppLog(u"end CPropageConfVerify::OnBnClickedButton14");
}

void CPropageConfVerify::OnBnClickedButton13() {
  WriteAppLog(u"start CPropageConfVerify::OnBnClickedButton13");
  EditEntry(ServerKind::Ocsp);
  WriteAppLog(u"end CPropageConfVerify::OnBnClickedButton13");
}

void CPropageConfVerify::OnBnClickedButton7() {
  WriteAppLog(u"start CPropageConfVerify::OnBnClickedButton7");
  DeleteEntry(ServerKind::Crl);
  WriteAppLog(u"end CPropageConfVerify::OnBnClickedButton7");
}

void CPropageConfVerify::OnBnClickedButton6() {
  WriteAppLog(u"start CPropageConfVerify::OnBnClickedButton6");
  DeleteEntry(ServerKind::Ocsp);
  WriteAppLog(u"end CPropageConfVerify::OnBnClickedButton6");
}

// Writes the dialog's results to the working vectors only after OK; the caller then refills the
// view. Any row from 0 up must be a valid index, as it is used unchecked.
bool CPropageConfVerify::RunEntryDialog(ServerKind kind, int row) {
  ServerEntries& entries = EntriesOf(kind);
  CDialogAddCrl dialog(this);
  dialog.m_strTitle = Text(kind == ServerKind::Crl ? 26 : 27).text;
  dialog.m_nKind = kind == ServerKind::Crl ? kAddCrlKindCrl : kAddCrlKindOcsp;
  // The dialog gets the addresses of the working vectors themselves. They are members of the page
  // and so outlive this local dialog.
  dialog.m_pIssuers = &entries.issuers;
  dialog.m_pUrls = &entries.urls;
  dialog.m_pSha1 = &entries.sha1;
  dialog.m_pLocks = &entries.locks;
  dialog.m_nEditedRow = row;
  if (dialog.exec() != QDialog::Accepted) {
    return false;
  }
  if (row < 0) {
    entries.issuers.push_back(dialog.m_strIssuerName);
    entries.urls.push_back(dialog.m_strAddress);
    entries.sha1.push_back(dialog.m_strIssuerSha1);
    entries.locks.push_back(dialog.m_nLock);
  } else {
    const auto at = static_cast<size_t>(row);
    entries.issuers[at] = dialog.m_strIssuerName;
    entries.urls[at] = dialog.m_strAddress;
    entries.sha1[at] = dialog.m_strIssuerSha1;
    entries.locks[at] = dialog.m_nLock;
  }
  return true;
}

void CPropageConfVerify::AddEntry(ServerKind kind) {
  // The working copies first take what the list shows (a lock chosen in a cell included), so
  // rebuilding the list keeps it.
  ReadList(kind);
  if (RunEntryDialog(kind, -1)) {
    FillList(kind);
  }
}

int CPropageConfVerify::SelectedRow(ServerKind kind) {
  const int row = ListOf(kind).SelectionMark();
  // The upper bound matters as much as the lower one: callers use the result as a vector index
  // once ReadList has made one entry per row.
  if (row < 0 || row >= ListOf(kind).rowCount()) {
    Host().Dialogs().Message(MessageRequest{Text(28).text, kProgramTitle, MessageButtons::Ok, MessageIcon::None, this});
    return -1;
  }
  return row;
}

void CPropageConfVerify::EditEntry(ServerKind kind) {
  const int row = SelectedRow(kind);
  if (row < 0) {
    return;
  }
  // Row order is kept, so the row still names the same entry. Lock choices made in other rows
  // reach the vectors here and survive the refill.
  ReadList(kind);
  if (RunEntryDialog(kind, row)) {
    FillList(kind);
  }
}

void CPropageConfVerify::DeleteEntry(ServerKind kind) {
  const int row = SelectedRow(kind);
  if (row < 0) {
    return;
  }
  // Needed before the question, whose text takes the issuer name from the vectors, and before the
  // refill, which would otherwise undo lock choices in other rows.
  ReadList(kind);
  ServerEntries& entries = EntriesOf(kind);
  const auto at = static_cast<size_t>(row);
  const MessageAnswer answer = Host().Dialogs().Message(MessageRequest{
      FormatTexts(Text(29).text, {entries.issuers[at]}), u"", MessageButtons::YesNo, MessageIcon::Question, this});
  if (answer == MessageAnswer::Yes) {
    // The same index leaves all four vectors. The application object keeps the entry until a save,
    // and the save does not bring it back, because AddedSince matches it against m_loaded.
    entries.issuers.erase(entries.issuers.begin() + row);
    entries.urls.erase(entries.urls.begin() + row);
    entries.sha1.erase(entries.sha1.begin() + row);
    entries.locks.erase(entries.locks.begin() + row);
    FillList(kind);
  }
}

void CPropageConfVerify::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  // Lock cells in the words of the language they were shown in take the new language's words.
  if (m_nAppliedLanguage >= 0 && m_nAppliedLanguage < g_pLanguageTexts.LanguageCount()) {
    // Has to run while m_nAppliedLanguage still names the old language. A cell left with the old
    // word for locked would be read back as unlocked; a text matching neither old word is left
    // alone.
    const ScreenTexts& previous = g_pLanguageTexts.Table(ScreenTextKind::PropageConfVerify, m_nAppliedLanguage);
    const QString wasLocked = ToQString(previous[kLocked].text);
    const QString wasUnlocked = ToQString(previous[kUnlocked].text);
    for (CEditList* list : {m_listCrl, m_listOcsp}) {
      for (int row = 0; row < list->rowCount(); ++row) {
        const QString lock = list->CellText(row, kServerLockColumn);
        if (lock == wasLocked) {
          list->SetCellText(row, kServerLockColumn, ToQString(Text(kLocked).text));
        } else if (lock == wasUnlocked) {
          list->SetCellText(row, kServerLockColumn, ToQString(Text(kUnlocked).text));
        }
      }
    }
  }
  m_nAppliedLanguage = g_nLanguage;
  SetHeadingLanguage(g_nLanguage);
  PlaceControls();
  m_labelCrl->setText(ToQString(Text(1).text));
  m_labelOcsp->setText(ToQString(Text(5).text));
  m_checkUseOcsp->setText(ToQString(Text(6).text));
  m_buttonSave->setText(ToQString(Text(7).text));
  const QStringList tsl = TslTexts();
  m_labelTsl->setText(tsl[0]);
  for (int source = 0; source < 3; ++source) {
    // Element 0 is the caption, so the choice for source 0 is element 1.
    m_radioTsl[source]->setText(tsl[source + 1]);
  }
  for (QPushButton* add : {m_buttonCrlAdd, m_buttonOcspAdd}) {
    add->setText(ToQString(Text(2).text));
  }
  for (QPushButton* edit : {m_buttonCrlEdit, m_buttonOcspEdit}) {
    edit->setText(ToQString(Text(3).text));
  }
  for (QPushButton* remove : {m_buttonCrlDelete, m_buttonOcspDelete}) {
    remove->setText(ToQString(Text(4).text));
  }
  const QStringList headings = {ToQString(Text(8).text), ToQString(Text(9).text), ToQString(Text(10).text),
                                ToQString(Text(11).text)};
  for (CEditList* list : {m_listCrl, m_listOcsp}) {
    list->setHorizontalHeaderLabels(headings);
    // The lock drop-down in this language is found before those of earlier languages.
    list->AddComboEditor({ToQString(Text(kUnlocked).text), ToQString(Text(kLocked).text)});
  }
}

// Caption widths come from the number stored with the text entry, so they are set again whenever
// the language changes; positions and heights stay fixed.
void CPropageConfVerify::PlaceControls() {
  m_labelCrl->setGeometry(30, 38, Text(1).value, 16);
  m_labelOcsp->setGeometry(30, 184, Text(5).value, 16);
}
