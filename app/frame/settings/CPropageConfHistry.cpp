/*
 * Reads the signing history on a worker thread and lists it in a table. OnShowWindow starts the
 * reader, which works on m_files and m_entries through m_job; the poll timer watches m_job.done,
 * and once it is set OnTimer joins the thread and fills the table. Until then the GUI thread
 * leaves both lists alone, and a stop is a request that the reader itself has to notice. The
 * running timer is also what Reading() reports, so it decides what the button does.
 */
#include "CPropageConfHistry.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "AppLog.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FrameTextEntries.h"
#include "KorvandelApp.h"
#include "NamedWidget.h"
#include "PageHost.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SettingsHeadingStrip.h"

namespace {

constexpr int kPageWidth = 597;
constexpr int kPageHeight = 494;
constexpr int kPollMilliseconds = 100;
constexpr int kColumnCount = 3;

// Button captions: after a language change, while reading, once reading has ended.
constexpr int kButtonAfterLanguage = 2;
constexpr int kButtonStop = 6;
constexpr int kButtonClear = 7;
constexpr int kDeleteQuestion = 8;

const TextEntry& Text(int entry) {
  return g_pScreenTexts[ScreenTextKind::PropageConfHistry][entry];
}

}  // namespace

CPropageConfHistry::CPropageConfHistry(PageHost& host, QWidget* parent,
                                       HistoryReaderProcedure reader)
    : SettingsPage(host, parent, kHeadingHistory, kPageWidth),
      m_readerProcedure(reader ? std::move(reader) : HistoryReaderProcedure(ReadMyFile)) {
  WriteAppLog(u"start CPropageConfHistry::CPropageConfHistry");
  setFixedSize(kPageWidth, kPageHeight);
  m_checkRegister = MakeNamed<QCheckBox>(kConfHistryRegister, this);
  Sheet().OnCtlColor(*m_checkRegister);
  m_list = MakeNamed<QTableWidget>(kConfHistryList, this);
  m_button = MakeNamed<QPushButton>(kConfHistryButton, this);
  m_checkRegister->setGeometry(27, 50, 540, 20);
  m_list->setGeometry(18, 80, 561, 342);
  m_button->setGeometry(389, 438, 190, 28);

  m_pollTimer.setInterval(kPollMilliseconds);
  connect(&m_pollTimer, &QTimer::timeout, this, [this] { OnTimer(); });
  // The clicked signal, unlike toggled, is not emitted by setChecked, so OnShowWindow can load the
  // box without writing the setting back.
  connect(m_checkRegister, &QCheckBox::clicked, this, [this] { OnBnClickedCheck1(); });
  connect(m_button, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  OnInitDialog();
  WriteAppLog(u"end CPropageConfHistry::CPropageConfHistry");
}

// Destroying a std::thread that is still joinable ends the program, and the reader works on
// members of this page, so the join must come before they go. The stop request comes first so that
// the join need not wait for a full read.
CPropageConfHistry::~CPropageConfHistry() {
  RequestStop();
  if (m_reader.joinable()) {
    m_reader.join();
  }
}

void CPropageConfHistry::OnInitDialog() {
  // A report list with grid lines and whole-row selection; rows are read, not edited.
  m_list->setColumnCount(kColumnCount);
  m_list->setShowGrid(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->verticalHeader()->hide();
  m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
  m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_list->setWordWrap(false);
  // Each column takes a third of the list's width.
  m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

// Showing starts the read before the texts are set, so SetLanguageTexts finds Reading() true and
// keeps the stop caption. Hiding does not wait for the reader: the timer runs on, and OnTimer
// joins the thread and switches navigation back on with the page out of view.
void CPropageConfHistry::OnShowWindow(bool show) {
  WriteAppLog(u"start CPropageConfHistry::OnShowWindow");
  if (show) {
    m_bRegister = Host().App().m_bRegisterHistory != 0 ? 1 : 0;
    m_checkRegister->setChecked(m_bRegister != 0);
    StartReading();
    Host().SetNavigationEnabled(false);
    SetLanguageTexts();
  } else {
    RequestStop();
    m_bStartPending = false;
    m_list->setRowCount(0);
  }
  WriteAppLog(u"end CPropageConfHistry::OnShowWindow");
}

void CPropageConfHistry::StartReading() {
  ShowButtonEntry(kButtonStop);
  m_button->setEnabled(true);
  m_pollTimer.start();
  if (m_reader.joinable() && m_job.done.load() == 0) {
    // The earlier reader still writes the lists: the timer starts the new one after it.
    m_bStartPending = true;
    return;
  }
  LaunchReader();
}

void CPropageConfHistry::LaunchReader() {
  if (m_reader.joinable()) {
    m_reader.join();  // it has set done; only its closing log line may be left
  }
  m_files.clear();
  m_entries.clear();
  // A stop left set by the previous read would tell this one to end, and a done left set would
  // make the next tick take the new read for finished, so both are cleared before the thread
  // exists.
  m_job.stop.store(0);
  m_job.done.store(0);
  m_job.result.store(0);
  m_job.files = &m_files;
  m_job.entries = &m_entries;
  m_reader = std::thread([procedure = m_readerProcedure, job = &m_job] { procedure(job); });
}

void CPropageConfHistry::RequestStop() {
  m_job.stop.store(1);
  m_job.stop.notify_all();
}

void CPropageConfHistry::OnTimer() {
  if (m_job.done.load() == 0) {
    return;
  }
  m_pollTimer.stop();
  if (m_bStartPending) {
    m_bStartPending = false;
    LaunchReader();
    m_pollTimer.start();
    return;
  }
  if (m_reader.joinable()) {
    m_reader.join();
  }
  // A negative result or a hidden page leaves the table as it is; navigation and the button come
  // back either way.
  if (isVisible() && m_job.result.load() >= 0) {
    FillList();
  }
  Host().SetNavigationEnabled(true);
  m_button->setEnabled(true);
  ShowButtonEntry(kButtonClear);
}

// Gives a record one row for each of its names, so a record without names takes none. With records
// A (a1, a2) and B (b1) in m_entries, rows is 3 and the table reads b1, a2, a1.
void CPropageConfHistry::FillList() {
  int rows = 0;
  for (const HistoryEntry& entry : m_entries) {
    rows += static_cast<int>(entry.names.size());
  }
  m_list->setRowCount(rows);
  int row = 0;
  // Newest record first, and within a record its last file first; paths stay out of sight.
  for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
    for (auto name = entry->names.rbegin(); name != entry->names.rend(); ++name) {
      const std::u16string* cells[kColumnCount] = {&entry->time, &entry->description, &*name};
      for (int column = 0; column < kColumnCount; ++column) {
        auto* item = new QTableWidgetItem(ToQString(*cells[column]));
        item->setToolTip(item->text());
        m_list->setItem(row, column, item);
      }
      ++row;
    }
  }
}

// Takes effect at the click, without a save button: the application object gets the value first
// and SaveHistorySwitch follows.
void CPropageConfHistry::OnBnClickedCheck1() {
  WriteAppLog(u"start CPropageConfHistry::OnBnClickedCheck1 1.303 ");
  m_bRegister = m_checkRegister->isChecked() ? 1 : 0;
  CKorvandelApp& app = Host().App();
  app.m_bRegisterHistory = m_bRegister;
  // Only the switch is written: other settings changed on other pages but not saved stay out.
  app.SaveHistorySwitch(0);
  WriteAppLog(u"end CPropageConfHistry::OnBnClickedCheck1");
}

void CPropageConfHistry::OnBnClickedButton1() {
  WriteAppLog(u"start CPropageConfHistry::OnBnClickedButton1 1.421 ");
  // The timer is off only before the first read or after OnTimer has joined the reader, so no
  // reader is running when the history is deleted below.
  if (Reading()) {
    RequestStop();
    // With a start still pending, OnTimer would answer the stop by launching another read.
    m_bStartPending = false;
    // The button stays off until OnTimer sees the reader end or the page is shown again, so the
    // clear caption cannot be clicked during a read.
    m_button->setEnabled(false);
    ShowButtonEntry(kButtonClear);
  } else {
    const MessageAnswer answer = Host().Dialogs().Message(
        MessageRequest{Text(kDeleteQuestion).text, std::u16string(), MessageButtons::YesNo,
                       MessageIcon::Question, this});
    if (answer == MessageAnswer::Yes) {
      const int deleted = Host().App().DelHistry();
      m_list->setRowCount(0);
      if (deleted == 0) {
        // Part of the history is left: say so and show what remains.
        Host().Dialogs().Message(MessageRequest{
            g_pScreenTexts[ScreenTextKind::CommonMessages][frame_texts::kHistoryNotDeleted].text,
            std::u16string(), MessageButtons::Ok, MessageIcon::Warning, this});
        StartReading();
        Host().SetNavigationEnabled(false);
      }
    }
  }
  WriteAppLog(u"end CPropageConfHistry::OnBnClickedButton1 1.441 ");
}

void CPropageConfHistry::ShowButtonEntry(int entry) {
  // Kept so that a language change during a read can show the same entry in the new language.
  m_nButtonEntry = entry;
  m_button->setText(ToQString(Text(entry).text));
}

void CPropageConfHistry::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_list->setHorizontalHeaderLabels(
      {ToQString(Text(3).text), ToQString(Text(4).text), ToQString(Text(5).text)});
  m_nAppliedLanguage = g_nLanguage;
  SetHeadingLanguage(g_nLanguage);
  m_checkRegister->setText(ToQString(Text(1).text));
  // While reading the button keeps saying what it does now (stop, or stopping).
  ShowButtonEntry(Reading() ? m_nButtonEntry : kButtonAfterLanguage);
}
