/*
 * Edits the list of time-stamp servers on private copies. Showing the page copies the
 * application's addresses, logins and passwords, the add, change and delete handlers alter the
 * copies and the table together, and OnBnClickedButton5 puts the copies back and saves them. Table
 * row i and index i of the three vectors must describe the same server, so an insertion or removal
 * has to touch all four. The application's lists are read and written under m_serverListsLock.
 * Passwords have no column and exist only in their vector.
 */
#include "CPropageConfTSA.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <mutex>

#include "AppLog.h"
#include "CDialogAddTSA.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KorvandelApp.h"
#include "NamedWidget.h"
#include "PageHost.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SettingsHeadingStrip.h"
#include "TextConversions.h"

namespace {

constexpr int kPageWidth = 597;
constexpr int kPageHeight = 494;
constexpr int kAddressColumn = 0;
constexpr int kLoginColumn = 1;

const TextEntry& Text(int entry) { return g_pScreenTexts[ScreenTextKind::PropageConfTSA][entry]; }

}  // namespace

CPropageConfTSA::CPropageConfTSA(PageHost& host, QWidget* parent)
    : SettingsPage(host, parent, kHeadingTimeStamps, kPageWidth) {
  WriteAppLog(u"start CPropageConfTSA::CPropageConfTSA");
  setFixedSize(kPageWidth, kPageHeight);

  m_labelList = MakeNamed<QLabel>(kConfTsaListCaption, this);
  m_labelList->setGeometry(18, 48, 561, 20);
  m_list = MakeNamed<QTableWidget>(kConfTsaList, this);
  m_list->setGeometry(18, 70, 561, 334);
  m_labelList->setBuddy(m_list);
  m_buttonAdd = MakeNamed<QPushButton>(kConfTsaAdd, this);
  m_buttonAdd->setGeometry(18, 420, 120, 28);
  m_buttonChange = MakeNamed<QPushButton>(kConfTsaChange, this);
  m_buttonChange->setGeometry(146, 420, 120, 28);
  m_buttonDelete = MakeNamed<QPushButton>(kConfTsaDelete, this);
  m_buttonDelete->setGeometry(274, 420, 120, 28);
  m_buttonSave = MakeNamed<QPushButton>(kConfTsaSave, this);
  m_buttonSave->setGeometry(429, 420, 150, 28);

  connect(m_buttonAdd, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });
  connect(m_buttonChange, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonDelete, &QPushButton::clicked, this, [this] { OnBnClickedButton4(); });
  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedButton5(); });
  // Comes after the geometry is set, because the column widths are worked out from the list's
  // width.
  OnInitDialog();
  WriteAppLog(u"end CPropageConfTSA::CPropageConfTSA");
}

void CPropageConfTSA::OnInitDialog() {
  WriteAppLog(u"start CPropageConfTSA::OnInitDialog");
  // Grid lines, whole rows selected, one at a time; the cells are not edited in place.
  m_list->setColumnCount(2);
  m_list->setShowGrid(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setWordWrap(false);
  m_list->verticalHeader()->hide();
  m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
  m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_list->horizontalHeader()->setHighlightSections(false);
  m_list->horizontalHeader()->setStretchLastSection(true);
  // Three quarters of the list's inner width for the address, the rest for the login.
  const int clientWidth = m_list->width() - 2 * m_list->frameWidth();
  m_list->setColumnWidth(kAddressColumn, clientWidth * 3 / 4);
  // The login gets the remainder instead of its own quarter, so rounding loses no pixel: an inner
  // width of 559 splits into 419 and 140.
  m_list->setColumnWidth(kLoginColumn, clientWidth - clientWidth * 3 / 4);
  WriteAppLog(u"end CPropageConfTSA::OnInitDialog");
}

void CPropageConfTSA::OnShowWindow(bool show) {
  WriteAppLog(u"start CPropageConfTSA::OnShowWindow");
  if (show) {
    SetLanguageTexts();
    // The page starts afresh at each show, so changes the user declined to save are dropped here.
    m_list->setRowCount(0);
    {
      CKorvandelApp& app = Host().App();
      // The lock covers just the copying; the table is filled after the block ends, from the
      // page's own vectors.
      const std::lock_guard<std::mutex> lists(app.m_serverListsLock);
      m_urls = app.m_tsaUrls;
      m_logins = app.m_tsaLogins;
      m_passwords = app.m_tsaPasswords;
    }
    // The three lists run in parallel; a login or password missing at the end reads as empty.
    m_logins.resize(m_urls.size());
    // With three addresses and two logins the third login becomes empty; surplus entries are cut
    // off. From here on an index valid for m_urls is valid for the other two vectors.
    m_passwords.resize(m_urls.size());
    for (size_t i = 0; i < m_urls.size(); ++i) {
      AppendRow(m_urls[i], m_logins[i]);
    }
  } else {
    OfferToSave();
  }
  WriteAppLog(u"end CPropageConfTSA::OnShowWindow");
}

void CPropageConfTSA::OfferToSave() {
  // No reading of controls is needed first, since the handlers keep the vectors up to date. A yes
  // goes through the save button's handler and so also reports the outcome.
  if (DiffersFromApplication()) {
    if (AskToSave(Text(12).text, Text(13).text)) {
      OnBnClickedButton5();
    }
  }
}

// Order and length count as well as content, so deleting a server and adding it again at the end
// can be a change. The lock is released on return, before the question is asked.
bool CPropageConfTSA::DiffersFromApplication() {
  CKorvandelApp& app = Host().App();
  const std::lock_guard<std::mutex> lists(app.m_serverListsLock);
  return m_urls != app.m_tsaUrls || m_logins != app.m_tsaLogins ||
         m_passwords != app.m_tsaPasswords;
}

// Returns -1 without a selection. The row is also checked against m_urls, so callers may use it
// directly as an index into the vectors.
int CPropageConfTSA::SelectedRow() const {
  const QList<QTableWidgetItem*> selected = m_list->selectedItems();
  if (selected.isEmpty()) {
    return -1;
  }
  const int row = selected.front()->row();
  return row >= 0 && row < m_list->rowCount() && static_cast<size_t>(row) < m_urls.size() ? row
                                                                                           : -1;
}

void CPropageConfTSA::ReportNoSelection() {
  Host().Dialogs().Message(
      MessageRequest{Text(8).text, kProgramTitle, MessageButtons::Ok, MessageIcon::None, this});
}

// Adds to the table only: OnShowWindow has the vectors filled already, and OnBnClickedButton3
// extends them itself.
void CPropageConfTSA::AppendRow(const std::u16string& address, const std::u16string& login) {
  const int row = m_list->rowCount();
  m_list->insertRow(row);
  SetCell(row, kAddressColumn, address);
  SetCell(row, kLoginColumn, login);
}

void CPropageConfTSA::SetCell(int row, int column, const std::u16string& text) {
  QTableWidgetItem* item = m_list->item(row, column);
  // A new row has no items yet; one made here belongs to the table and is reused when the server
  // is changed.
  if (item == nullptr) {
    item = new QTableWidgetItem();
    m_list->setItem(row, column, item);
  }
  item->setText(ToQString(text));
}

// Works out what to store from the dialog. Without authorisation both parts are empty. If neither
// password box was filled and the login is unchanged, the previous password is kept, whatever the
// remember box says. Otherwise the typed password is stored only if it is to be remembered:
// changing login "a" to "b" with empty boxes leaves no password, since the old one belonged to
// "a".
CPropageConfTSA::Credentials CPropageConfTSA::CredentialsFrom(const CDialogAddTSA& dialog,
                                                              const Credentials* previous) {
  if (dialog.m_bAuthorisation == 0) {
    return {};
  }
  Credentials result{dialog.m_strLogin, {}};
  const bool typed = !dialog.m_strPassword.empty() || !dialog.m_strRepeatedPassword.empty();
  if (!typed && previous != nullptr && previous->login == dialog.m_strLogin) {
    result.password = previous->password;
  } else if (dialog.m_bRememberPassword != 0) {
    result.password = dialog.m_strPassword;
  }
  return result;
}

void CPropageConfTSA::OnBnClickedButton3() {
  WriteAppLog(u"start CPropageConfTSA::OnBnClickedButton3");
  CDialogAddTSA dialog(this);
  if (dialog.exec() == QDialog::Accepted) {
    const Credentials entry = CredentialsFrom(dialog, nullptr);
    AppendRow(dialog.m_strAddress, entry.login);
    m_urls.push_back(dialog.m_strAddress);
    m_logins.push_back(entry.login);
    m_passwords.push_back(entry.password);
  }
  WriteAppLog(u"end CPropageConfTSA::OnBnClickedButton3");
}

void CPropageConfTSA::OnBnClickedButton1() {
  WriteAppLog(u"start CPropageConfTSA::OnBnClickedButton1");
  const int row = SelectedRow();
  if (row < 0) {
    ReportNoSelection();
    WriteAppLog(u"end CPropageConfTSA::OnBnClickedButton1");
    return;
  }
  const auto at = static_cast<size_t>(row);
  CDialogAddTSA dialog(this);
  dialog.m_strAddress = m_urls[at];
  // The stored password is not handed to the dialog, which is why CredentialsFrom reads empty
  // password boxes as "unchanged".
  dialog.m_strLogin = m_logins[at];
  // There is no stored flag for authorisation; a login that is not empty stands for it.
  dialog.m_bAuthorisation = m_logins[at].empty() ? 0 : 1;
  if (dialog.exec() == QDialog::Accepted) {
    const Credentials previous{m_logins[at], m_passwords[at]};
    const Credentials entry = CredentialsFrom(dialog, &previous);
    SetCell(row, kAddressColumn, dialog.m_strAddress);
    SetCell(row, kLoginColumn, entry.login);
    m_urls[at] = dialog.m_strAddress;
    m_logins[at] = entry.login;
    m_passwords[at] = entry.password;
  }
  WriteAppLog(u"end CPropageConfTSA::OnBnClickedButton1");
}

void CPropageConfTSA::OnBnClickedButton4() {
  WriteAppLog(u"start CPropageConfTSA::OnBnClickedButton4");
  const int row = SelectedRow();
  if (row < 0) {
    ReportNoSelection();
    WriteAppLog(u"end CPropageConfTSA::OnBnClickedButton4");
    return;
  }
  const auto at = static_cast<size_t>(row);
  const MessageAnswer answer = Host().Dialogs().Message(
      MessageRequest{FormatTexts(Text(9).text, {m_urls[at]}), u"", MessageButtons::YesNo,
                     MessageIcon::Information, this});
  if (answer == MessageAnswer::Yes) {
    m_list->removeRow(row);
    // The three vectors lose the same position as the table. Deleting row 1 of three moves row 2
    // to 1 in each of them; missing one would pair later servers with the wrong login or password.
    m_urls.erase(m_urls.begin() + row);
    m_logins.erase(m_logins.begin() + row);
    m_passwords.erase(m_passwords.begin() + row);
  }
  WriteAppLog(u"end CPropageConfTSA::OnBnClickedButton4");
}

void CPropageConfTSA::OnBnClickedButton5() {
  WriteAppLog(u"start CPropageConfTSA::OnBnClickedButton5");
  CKorvandelApp& app = Host().App();
  {
    const std::lock_guard<std::mutex> lists(app.m_serverListsLock);
    app.m_tsaUrls = m_urls;
    app.m_tsaLogins = m_logins;
    app.m_tsaPasswords = m_passwords;
  }
  // Runs after the lock is released, so neither the save nor the message box holds up other users
  // of the lists. A result of 0 selects the error text and icon.
  const bool saved = app.SaveTSA() != 0;
  Host().Dialogs().Message(MessageRequest{Text(saved ? 11 : 10).text, u"", MessageButtons::Ok,
                                          saved ? MessageIcon::Information : MessageIcon::Error,
                                          this});
  WriteAppLog(u"end CPropageConfTSA::OnBnClickedButton5");
}

void CPropageConfTSA::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  SetHeadingLanguage(g_nLanguage);
  // The labels need the two columns that OnInitDialog created. Rows hold the user's own data and
  // do not change with the language.
  m_list->setHorizontalHeaderLabels({ToQString(Text(6).text), ToQString(Text(7).text)});
  m_labelList->setText(ToQString(Text(1).text));
  m_buttonAdd->setText(ToQString(Text(2).text));
  m_buttonChange->setText(ToQString(Text(3).text));
  m_buttonDelete->setText(ToQString(Text(4).text));
  m_buttonSave->setText(ToQString(Text(5).text));
}
