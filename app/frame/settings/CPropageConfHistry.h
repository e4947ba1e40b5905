// The history settings page: the switch that records every saved signature in the signing
// history, and the history itself, newest first. Each time the page is shown a reader thread
// reads the day files while the page polls it every 100 ms; meanwhile the main window's sections
// ignore clicks and the page's one button stops the reading. Once reading has ended the button
// deletes the whole history after a question.
#pragma once

#include <QTimer>
#include <functional>
#include <thread>
#include <vector>

#include "HistoryStore.h"
#include "SettingsPage.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

// Object names of the controls, for tests that drive the page.
inline constexpr const char* kConfHistryRegister = "registerHistory";  // 1019
inline constexpr const char* kConfHistryList = "historyList";          // 1001
inline constexpr const char* kConfHistryButton = "stopOrClear";        // 1000

// The procedure the reader thread runs over the page's job: ReadMyFile in the program.
using HistoryReaderProcedure = std::function<unsigned(HistoryReadJob*)>;

class CPropageConfHistry final : public SettingsPage {
 public:
  // `reader` is what the reader thread runs (ReadMyFile when empty).
  CPropageConfHistry(PageHost& host, QWidget* parent, HistoryReaderProcedure reader = nullptr);
  // Asks a running reader to stop and waits for it: the page outlives its reader.
  ~CPropageConfHistry() override;
  CPropageConfHistry(const CPropageConfHistry&) = delete;
  CPropageConfHistry& operator=(const CPropageConfHistry&) = delete;

  void SetLanguageTexts() override;

  // The handlers, under the names the program log gives them.
  void OnBnClickedCheck1();   // history switch
  void OnBnClickedButton1();  // stop the reading, or delete the history
  void OnShowWindow(bool show) override;
  void OnTimer();

  // True from a show (or a new read after a failed deletion) until the page has taken the
  // reader's outcome.
  bool Reading() const { return m_pollTimer.isActive(); }

 private:
  void OnInitDialog();
  // Starts a reader over emptied lists; while an earlier reader is still running, the new one
  // is started by the timer once that one has ended.
  void StartReading();
  void LaunchReader();
  // Asks the running reader to stop (a reader waiting on the stop word is woken).
  void RequestStop();
  void FillList();
  void ShowButtonEntry(int entry);

  HistoryReaderProcedure m_readerProcedure;
  int m_nAppliedLanguage = -1;
  std::thread m_reader;
  HistoryReadJob m_job;
  std::vector<HistoryDayFile> m_files;
  std::vector<HistoryEntry> m_entries;
  int m_bRegister = 0;
  // A show came while the previous reader was still running: start a new one once it ended.
  bool m_bStartPending = false;
  int m_nButtonEntry = 2;
  QTimer m_pollTimer;  // timer 1

  QCheckBox* m_checkRegister = nullptr;
  QTableWidget* m_list = nullptr;
  QPushButton* m_button = nullptr;
};
