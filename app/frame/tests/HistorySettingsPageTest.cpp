// The history settings page under the offscreen platform, over records written through the real
// history store with given times: the list newest first, the stop and delete button, the history
// switch saved at once, the reader held at a gate while the page is left, shown again, switched
// away from through its banner or closed with the main window. Run with the argument
// "screenshot" under xvfb-run, it writes pictures of the page in Polish, English and Russian into
// the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>

#include "CKorvandelDlg.h"
#include "CPropageConfHistry.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "FrameTextEntries.h"
#include "HistoryStore.h"
#include "KorvandelApp.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPageChecks.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "SettingsHeadingStrip.h"
#include "UtcTime.h"
#include "WaitDeadline.h"

namespace {

using frametest::Child;
using frametest::Q;

// How long a test waits for the reader thread to reach the state it checks; generous, as other
// builds and tests share the machine.

const TextEntry& PageText(int entry) {
  return g_pScreenTexts[ScreenTextKind::PropageConfHistry][entry];
}

using frametest::UtcTime;

// One row of the list: time, description, file name.
using Row = std::array<QString, 3>;

std::vector<Row> ListRows(QTableWidget* list) {
  std::vector<Row> rows;
  for (int row = 0; row < list->rowCount(); ++row) {
    Row cells;
    for (int column = 0; column < 3; ++column) {
      const QTableWidgetItem* item = list->item(row, column);
      cells[static_cast<size_t>(column)] = item != nullptr ? item->text() : QString();
    }
    rows.push_back(cells);
  }
  return rows;
}

// Holds the page's reader right after the first record it took, until it is released: by the
// page's request to stop (the stop word changes) or by the test. Only the first reader is held.
class ReaderGate {
 public:
  enum class Release { ByStop, ByTest };
  explicit ReaderGate(Release release) : m_release(release) {}

  HistoryReaderProcedure Procedure() {
    return [this](HistoryReadJob* job) { return Run(job); };
  }
  void Open() {
    m_open.store(1);
    m_open.notify_all();
  }
  bool Holding() const { return m_holding.load() == 1; }
  int Started() const { return m_started.load(); }
  int Ended() const { return m_ended.load(); }
  int32_t LastResult() const { return m_lastResult.load(); }

 private:
  unsigned Run(HistoryReadJob* job) {
    const bool held = m_started.fetch_add(1) == 0;
    bool first = true;
    const unsigned code = ReadHistory(job, [this, job, held, &first] {
      if (held && first) {
        first = false;
        Hold(job);
      }
    });
    m_lastResult.store(job->result.load());
    m_ended.fetch_add(1);
    return code;
  }

  void Hold(HistoryReadJob* job) {
    m_holding.store(1);
    if (m_release == Release::ByStop) {
      job->stop.wait(0);
    } else {
      m_open.wait(0);
    }
    m_holding.store(0);
  }

  Release m_release;
  std::atomic<int> m_open{0};
  std::atomic<int> m_holding{0};
  std::atomic<int> m_started{0};
  std::atomic<int> m_ended{0};
  std::atomic<int32_t> m_lastResult{0};
};

// Makes one file undeletable for the test's lifetime: immutable where the test runs as root,
// else its folder is made read-only. Null when neither is possible here.
class Undeletable {
 public:
  static std::unique_ptr<Undeletable> Make(const std::filesystem::path& file) {
    auto made = std::unique_ptr<Undeletable>(new Undeletable(file));
    return made->m_done ? std::move(made) : nullptr;
  }
  ~Undeletable() {
    if (m_immutable) {
      SetImmutable(false);
    } else if (m_done) {
      std::filesystem::permissions(m_file.parent_path(), std::filesystem::perms::owner_all);
    }
  }

 private:
  explicit Undeletable(std::filesystem::path file) : m_file(std::move(file)) {
    if (::geteuid() == 0) {
      m_immutable = m_done = SetImmutable(true);
    } else {
      std::filesystem::permissions(m_file.parent_path(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
      m_done = true;
    }
  }
  bool SetImmutable(bool on) {
    const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path m_file;
  bool m_immutable = false;
  bool m_done = false;
};

}  // namespace

class HistorySettingsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    kz4test::SwitchFrameLogOn();
    frametest::UseLanguage(2);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_host->app.m_showSaveResult = [this](bool saved) { m_saveResults.push_back(saved); };
    m_host->app.m_bRegisterHistory = 1;
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_saveResults.clear();
  }

  void cleanup() {
    m_window.reset();
    m_installed.reset();
    m_host.reset();
    m_folders.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // No history folder: the button says stop, then within a few timer ticks delete; the list
  // stays empty and navigation comes back.
  void noHistoryFolder() {
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QCOMPARE(Button(page)->text(), Q(PageText(6).text));
    QVERIFY(!m_host->navigation);
    QVERIFY(page.Reading());
    QTRY_COMPARE_WITH_TIMEOUT(Button(page)->text(), Q(PageText(7).text), kz4test::kWaitDeadlineMs);
    QVERIFY(!page.Reading());
    QVERIFY(Button(page)->isEnabled());
    QCOMPARE(List(page)->rowCount(), 0);
    QVERIFY(m_host->navigation);
    QVERIFY(!std::filesystem::exists(HistoryDir()));
    page.close();
  }

  // Records over several days and the same month-day of two years, newest first; a record of
  // three files gives three rows, its last file first; no path is shown.
  void recordsNewestFirst() {
    const std::vector<Row> expected = WriteRecords();
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    QCOMPARE(ListRows(List(page)), expected);
    for (const Row& row : ListRows(List(page))) {
      for (const QString& cell : row) {
        QVERIFY2(!cell.contains(QLatin1Char('/')), qPrintable(cell));
      }
    }
    // The headings are the language's column texts.
    for (int column = 0; column < 3; ++column) {
      QCOMPARE(List(page)->horizontalHeaderItem(column)->text(), Q(PageText(3 + column).text));
    }
    // Hidden, the list is emptied; shown again, it is read again.
    page.hide();
    QCOMPARE(List(page)->rowCount(), 0);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    QCOMPARE(ListRows(List(page)), expected);
    page.close();
  }

  // The button while reading stops the reader and shows the delete caption, disabled, until the
  // reader has ended; nothing read is shown. A press then asks; No keeps everything, Yes
  // removes the folder and empties the list.
  void stopWhileReadingThenDelete() {
    WriteRecords();
    ReaderGate gate(ReaderGate::Release::ByStop);
    CPropageConfHistry page(*m_host, nullptr, gate.Procedure());
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), kz4test::kWaitDeadlineMs);
    QCOMPARE(Button(page)->text(), Q(PageText(6).text));
    QVERIFY(Button(page)->isEnabled());
    QVERIFY(!m_host->navigation);
    QTest::mouseClick(Button(page), Qt::LeftButton);
    QCOMPARE(Button(page)->text(), Q(PageText(7).text));
    QTRY_COMPARE_WITH_TIMEOUT(gate.Ended(), 1, kz4test::kWaitDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(Button(page)->isEnabled(), kz4test::kWaitDeadlineMs);
    QCOMPARE(gate.LastResult(), -1);
    QCOMPARE(Button(page)->text(), Q(PageText(7).text));
    QCOMPARE(List(page)->rowCount(), 0);
    QVERIFY(m_host->navigation);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});

    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QTest::mouseClick(Button(page), Qt::LeftButton);
    auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(PageText(8).text));
    QVERIFY(asked[0].message.caption.empty());
    QVERIFY(asked[0].message.buttons == MessageButtons::YesNo);
    QVERIFY(asked[0].message.icon == MessageIcon::Question);
    QVERIFY(std::filesystem::exists(HistoryDir()));

    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QTest::mouseClick(Button(page), Qt::LeftButton);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{2});
    QVERIFY(!std::filesystem::exists(HistoryDir()));
    QCOMPARE(List(page)->rowCount(), 0);
    QVERIFY(!page.Reading());
    page.close();
  }

  // No on a filled list changes nothing; Yes empties it.
  void deleteQuestionOnAFilledList() {
    const std::vector<Row> expected = WriteRecords();
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QTest::mouseClick(Button(page), Qt::LeftButton);
    QCOMPARE(ListRows(List(page)), expected);
    QVERIFY(std::filesystem::exists(HistoryDir()));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QTest::mouseClick(Button(page), Qt::LeftButton);
    QCOMPARE(List(page)->rowCount(), 0);
    QVERIFY(!std::filesystem::exists(HistoryDir()));
    // The next record starts a fresh day file, which the next show lists.
    QCOMPARE(m_host->app.SaveHistryAt({u"n.xml"}, {u"/d/n.xml"}, u"XAdES-T",
                                      UtcTime(2024, 5, 1, 9, 0, 0)),
             1);
    page.hide();
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    QCOMPARE(ListRows(List(page)), (std::vector<Row>{{"2024-05-01 09:00:00", "XAdES-T", "n.xml"}}));
    page.close();
  }

  // A deletion that leaves part of the history says so and the list shows what is left.
  void failedDeletionIsReportedAndWhatRemainsShown() {
    const std::vector<Row> expected = WriteRecords();
    auto undeletable = Undeletable::Make(HistoryDir() / "03-07");
    if (!undeletable) {
      QSKIP("no file can be made undeletable here");
    }
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    QVERIFY(List(page)->rowCount() > 0);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    QTest::mouseClick(Button(page), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(
        Q(asked[1].message.text),
        Q(g_pScreenTexts[ScreenTextKind::CommonMessages][frame_texts::kHistoryNotDeleted].text));
    QVERIFY(asked[1].message.buttons == MessageButtons::Ok);
    QVERIFY(asked[1].message.icon == MessageIcon::Warning);
    QVERIFY(std::filesystem::exists(HistoryDir() / "03-07"));
    // What is left is read again: the rows of the day files still there.
    QVERIFY(page.Reading());
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    std::vector<Row> remaining;
    for (const Row& row : expected) {
      if (DayFileLeft(row)) {
        remaining.push_back(row);
      }
    }
    QVERIFY(!remaining.empty());
    QCOMPARE(ListRows(List(page)), remaining);
    QVERIFY(m_host->navigation);
    page.close();
  }

  // Unticking writes conf.xml at once, with nothing asked and nothing but the switch changed;
  // the next record then writes nothing. Ticking resumes the history.
  void historySwitchSavedAtOnce() {
    CKorvandelApp& app = m_host->app;
    const std::filesystem::path conf = m_folders->settings() / "conf.xml";
    app.m_nHashType = 1;
    app.SaveSign(0);
    const std::string before = frametest::ReadBytes(conf);
    QVERIFY(before.find("<conf Histry=\"1\"/>") != std::string::npos);
    app.m_nHashType = 3;  // chosen for the run, not saved
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    auto* check = Child<QCheckBox>(&page, kConfHistryRegister);
    QVERIFY(check->isChecked());
    frametest::ClickCheck(*check);
    QVERIFY(!check->isChecked());
    QCOMPARE(app.m_bRegisterHistory, 0);
    std::string expected = before;
    expected.replace(expected.find("Histry=\"1\""), 10, "Histry=\"0\"");
    QCOMPARE(frametest::ReadBytes(conf), expected);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
    QVERIFY(m_saveResults.empty());
    QCOMPARE(
        app.SaveHistryAt({u"a.xml"}, {u"/d/a.xml"}, u"XAdES-BES", UtcTime(2024, 3, 7, 8, 0, 0)), 1);
    QVERIFY(!std::filesystem::exists(HistoryDir()));
    // The next start finds the history off.
    CKorvandelApp next;
    QCOMPARE(next.LoadSign(), 1);
    QCOMPARE(next.m_bRegisterHistory, 0);
    frametest::ClickCheck(*check);
    QCOMPARE(app.m_bRegisterHistory, 1);
    QCOMPARE(frametest::ReadBytes(conf), before);
    QCOMPARE(
        app.SaveHistryAt({u"a.xml"}, {u"/d/a.xml"}, u"XAdES-BES", UtcTime(2024, 3, 7, 8, 0, 0)), 1);
    QVERIFY(std::filesystem::exists(HistoryDir() / "03-07"));
    page.close();
  }

  // A show that comes while the previous reader still runs starts no reader until that one has
  // ended; then the new read fills the list.
  void newReadWaitsForThePreviousReader() {
    const std::vector<Row> expected = WriteRecords();
    ReaderGate gate(ReaderGate::Release::ByTest);
    CPropageConfHistry page(*m_host, nullptr, gate.Procedure());
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), kz4test::kWaitDeadlineMs);
    page.hide();
    page.show();
    page.hide();
    page.show();
    QCOMPARE(gate.Started(), 1);
    QVERIFY(page.Reading());
    QCOMPARE(Button(page)->text(), Q(PageText(6).text));
    QVERIFY(!m_host->navigation);
    gate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(gate.Started(), 2, kz4test::kWaitDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    QCOMPARE(gate.Ended(), 2);
    QCOMPARE(ListRows(List(page)), expected);
    QVERIFY(m_host->navigation);
    page.close();
  }

  // Showing and hiding in a tight loop leaves one reader at a time and, at the end, the full list.
  void showAndHideInATightLoop() {
    const std::vector<Row> expected = WriteRecords();
    CPropageConfHistry page(*m_host, nullptr);
    for (int round = 0; round < 200; ++round) {
      page.show();
      page.hide();
      if (round % 50 == 0) {
        QCoreApplication::processEvents();
      }
    }
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    QCOMPARE(ListRows(List(page)), expected);
    QVERIFY(m_host->navigation);
    page.close();
  }

  void bannerRanges_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("shown");  // settings page switched to, -1 none
    QTest::newRow("en signing") << 2 << 30 << 10 << 0;
    QTest::newRow("en on 60") << 2 << 60 << 10 << -1;
    QTest::newRow("en verification") << 2 << 61 << 10 << 1;
    QTest::newRow("en 122") << 2 << 122 << 10 << 1;
    QTest::newRow("en on 123") << 2 << 123 << 10 << -1;
    QTest::newRow("en time stamps") << 2 << 124 << 10 << 2;
    QTest::newRow("en 242") << 2 << 242 << 10 << 2;
    QTest::newRow("en own heading") << 2 << 260 << 10 << -1;
    QTest::newRow("en y 2") << 2 << 30 << 2 << -1;
    QTest::newRow("en y 19") << 2 << 30 << 19 << -1;
    QTest::newRow("en y 18") << 2 << 30 << 18 << 0;
    QTest::newRow("pl signing") << 0 << 45 << 3 << 0;
    QTest::newRow("pl on 46") << 0 << 46 << 10 << -1;
    QTest::newRow("pl verification") << 0 << 113 << 10 << 1;
    QTest::newRow("pl time stamps") << 0 << 115 << 10 << 2;
    QTest::newRow("pl 262") << 0 << 262 << 10 << 2;
    QTest::newRow("pl own heading") << 0 << 264 << 10 << -1;
  }

  // A click on the banner's heading of another settings page switches to it, by the ranges of
  // the page's language; the own heading and the ends of each range do nothing.
  void bannerRanges() {
    QFETCH(int, language);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, shown);
    frametest::UseLanguage(language);
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(x, y));
    QCOMPARE(m_host->shownSettingsPages, shown < 0 ? std::vector<int>{} : std::vector<int>{shown});
    page.close();
  }

  // In the main window: sections ignore clicks while the page reads; a banner switch stops the
  // reader and leaves the list empty; navigation comes back when the reader has ended, and the
  // next show reads the history whole.
  void bannerSwitchInTheMainWindow() {
    const std::vector<Row> expected = WriteRecords();
    ReaderGate gate(ReaderGate::Release::ByStop);
    OpenWindow(gate);
    auto* page = dynamic_cast<CPropageConfHistry*>(m_window->PageById(kPageConfHistry));
    QVERIFY(page != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), kz4test::kWaitDeadlineMs);
    QVERIFY(!m_window->NavigationEnabled());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      m_window->SectionRect(Section::About).center());
    QCOMPARE(m_window->CurrentPageId(), kPageConfHistry);
    // The signing heading of the page's banner.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(30, 10));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CurrentPageId(), kPageConfSign, kz4test::kWaitDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(gate.Ended(), 1, kz4test::kWaitDeadlineMs);
    QCOMPARE(gate.LastResult(), -1);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->NavigationEnabled(), kz4test::kWaitDeadlineMs);
    QCOMPARE(List(*page)->rowCount(), 0);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      m_window->SectionRect(Section::About).center());
    QCOMPARE(m_window->CurrentPageId(), kPageAbout);
    m_window->ShowSettingsPage(3);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CurrentPageId(), kPageConfHistry, kz4test::kWaitDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(!page->Reading(), kz4test::kWaitDeadlineMs);
    QCOMPARE(ListRows(List(*page)), expected);
    QVERIFY(m_window->NavigationEnabled());
  }

  // Closing and destroying the main window while the page reads stops and joins the reader.
  void closingTheMainWindowDuringARead() {
    WriteRecords();
    ReaderGate gate(ReaderGate::Release::ByStop);
    OpenWindow(gate);
    QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), kz4test::kWaitDeadlineMs);
    m_window->close();
    QCOMPARE(gate.Ended(), 0);
    m_window.reset();
    QCOMPARE(gate.Ended(), 1);
    QCOMPARE(gate.LastResult(), -1);
  }

  // The captions of every language; the button says stop while reading, and after a language
  // change once reading has ended it shows the page's first caption.
  void languageTexts_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  void languageTexts() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    WriteRecords();
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QCOMPARE(Child<QCheckBox>(&page, kConfHistryRegister)->text(), Q(PageText(1).text));
    QCOMPARE(Button(page)->text(), Q(PageText(6).text));
    QCOMPARE(page.HeadingStrip().Language(), language);
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    for (int column = 0; column < 3; ++column) {
      QCOMPARE(List(page)->horizontalHeaderItem(column)->text(), Q(PageText(3 + column).text));
    }
    for (int entry : {6, 7, 2}) {
      Button(page)->setText(Q(PageText(entry).text));
      QVERIFY2(frametest::CaptionFits(*Button(page)), qPrintable(Button(page)->text()));
    }
    QVERIFY2(frametest::CaptionFits(*Child<QCheckBox>(&page, kConfHistryRegister)),
             qPrintable(Child<QCheckBox>(&page, kConfHistryRegister)->text()));
    frametest::UseLanguage((language + 1) % 8);
    page.SetLanguageTexts();
    QCOMPARE(Button(page)->text(), Q(PageText(2).text));
    QCOMPARE(Child<QCheckBox>(&page, kConfHistryRegister)->text(), Q(PageText(1).text));
    page.close();
  }

  // The program's pages include this one, on the settings frame.
  void registeredWithTheProgramPages() {
    QVERIFY(frametest::ProgramRegistersOnSettingsFrame<CPropageConfHistry>(kPageConfHistry, *m_host));
  }

  // The handlers' log lines.
  void logLines() {
    WriteRecords();
    CPropageConfHistry page(*m_host, nullptr);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
    frametest::ClickCheck(*Child<QCheckBox>(&page, kConfHistryRegister));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QTest::mouseClick(Button(page), Qt::LeftButton);
    page.close();
    const std::string log = kz4test::FrameLogText(*m_folders);
    size_t at = 0;
    for (const char* line :
         {"start CPropageConfHistry::OnShowWindow\r\n",
          "start CPropageConfHistry ReadMyFile 1.13 \r\n",
          "end CPropageConfHistry ReadMyFile 1.278 \r\n",
          "start CPropageConfHistry::OnBnClickedCheck1 1.303 \r\n", "start SaveHistorySwitch\r\n",
          "end CPropageConfHistry::OnBnClickedCheck1\r\n",
          "start CPropageConfHistry::OnBnClickedButton1 1.421 \r\n",
          "end CPropageConfHistry::OnBnClickedButton1 1.441 \r\n"}) {
      at = log.find(line, at);
      QVERIFY2(at != std::string::npos, line);
    }
  }

  // Pictures of the page with records in Polish, English and Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    WriteRecords();
    for (const auto& [language, file] :
         {std::pair{0, "history-settings-pl.png"}, std::pair{2, "history-settings-en.png"},
          std::pair{1, "history-settings-ru.png"}}) {
      frametest::UseLanguage(language);
      CPropageConfHistry page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      QTRY_VERIFY_WITH_TIMEOUT(!page.Reading(), kz4test::kWaitDeadlineMs);
      QVERIFY(page.grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
      page.close();
    }
  }

 private:
  std::filesystem::path HistoryDir() const { return m_folders->data() / "histry"; }

  // Whether the day file that holds the row's record is still there: this year's files under
  // their month-day, last year's moved aside beside them.
  bool DayFileLeft(const Row& row) const {
    const std::string key = row[0].mid(5, 5).toStdString();
    if (!row[0].startsWith(QLatin1String("2023"))) {
      return std::filesystem::exists(HistoryDir() / key);
    }
    for (const auto& entry : std::filesystem::directory_iterator(HistoryDir())) {
      if (entry.path().filename().string().rfind(key + ".aside-", 0) == 0) {
        return true;
      }
    }
    return false;
  }

  static QPushButton* Button(QWidget& page) { return Child<QPushButton>(&page, kConfHistryButton); }
  static QTableWidget* List(QWidget& page) { return Child<QTableWidget>(&page, kConfHistryList); }

  // Records of three days of 2024, one of them the same month-day as a record of 2023, and the
  // rows the page lists for them, newest first.
  std::vector<Row> WriteRecords() {
    CKorvandelApp& app = m_host->app;
    const auto write = [&app](std::vector<std::u16string> names, std::vector<std::u16string> paths,
                              const std::u16string& description, std::time_t at) {
      QCOMPARE(app.SaveHistryAt(names, paths, description, at), 1);
    };
    write({u"umowa.xml"}, {u"/home/jan/umowa.xml"}, u"XAdES-BES", UtcTime(2023, 3, 7, 10, 0, 0));
    write({u"faktura.pdf"}, {u"/home/jan/faktura.pdf"}, u"XAdES-T", UtcTime(2024, 3, 6, 9, 15, 0));
    write({u"a.xml", u"b.xml", u"c.xml"}, {u"/d/a.xml", u"/d/b.xml", u"/d/c.xml"}, u"XAdES-BES",
          UtcTime(2024, 3, 7, 8, 0, 0));
    write({u"zażółć.xml"}, {u"/d/zażółć.xml"}, u"Podpis => XAdES-T",
          UtcTime(2024, 3, 7, 17, 30, 5));
    write({u"wniosek.xml"}, {u"/d/wniosek.xml"}, u"XAdES-C", UtcTime(2024, 4, 2, 6, 45, 0));
    return {
        {"2024-04-02 06:45:00", "XAdES-C", "wniosek.xml"},
        {"2024-03-07 17:30:05", "Podpis => XAdES-T", QStringLiteral(u"zażółć.xml")},
        {"2024-03-07 08:00:00", "XAdES-BES", "c.xml"},
        {"2024-03-07 08:00:00", "XAdES-BES", "b.xml"},
        {"2024-03-07 08:00:00", "XAdES-BES", "a.xml"},
        {"2024-03-06 09:15:00", "XAdES-T", "faktura.pdf"},
        {"2023-03-07 10:00:00", "XAdES-BES", "umowa.xml"},
    };
  }

  // The main window with the program's pages, the history page's reader behind the gate, shown
  // on the history page.
  void OpenWindow(ReaderGate& gate) {
    RegisterProgramPages(m_registry);
    m_registry.Register(kPageConfHistry, PagePlacement::SettingsFrame,
                        [&gate](PageHost& host, QWidget* parent) -> KorvandelPage* {
                          return new CPropageConfHistry(host, parent, gate.Procedure());
                        });
    m_window = std::make_unique<CKorvandelDlg>(m_host->app, m_registry, std::u16string(), 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kz4test::kWaitDeadlineMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->CurrentPageId() != -1, kz4test::kWaitDeadlineMs);
    m_window->ShowSettingsPage(3);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CurrentPageId(), kPageConfHistry, kz4test::kWaitDeadlineMs);
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::vector<bool> m_saveResults;
  PageRegistry m_registry;
  std::unique_ptr<CKorvandelDlg> m_window;
};

QTEST_MAIN(HistorySettingsPageTest)
#include "HistorySettingsPageTest.moc"
