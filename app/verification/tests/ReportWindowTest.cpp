// The report window under a running QApplication (offscreen): the placeholder until the report
// reaches the view, the view's own retry until its page is loaded, the hand-over between the two
// timers, close-at-once mode, the close button and the language texts; then the report of a
// signature made, time-stamped by the loopback authority and verified by the worker at test
// time. With KZ4_CERTIFICATE_SCREENSHOTS set (under xvfb-run) that report is pictured in
// Polish, English and Russian.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CDialogDesc.h"
#include "CDialogDescHtml.h"
#include "CurrentScreenTexts.h"
#include "FlagStrip.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "MomentTexts.h"
#include "ProgramPictures.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ScriptedDialogServices.h"
#include "SelectLanguage.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "TrustedTestChain.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "UnwritableFolder.h"
#include "ReportHeading.h"
#include "VerificationReport.h"
#include "VerificationTestSupport.h"
#include "VerifyFindings.h"
#include "VerifyWorkerSupport.h"
#include "WaitDeadline.h"

namespace {

using kz4test::kWaitDeadlineMs;

class QtApplication final : public ::testing::Environment {
 public:
  void SetUp() override {
    // Offscreen unless the run names a display platform (pictures under xvfb-run).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "KorvandelReportTests";
    static char* argv[] = {name, nullptr};
    m_application = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { m_application.reset(); }

 private:
  std::unique_ptr<QApplication> m_application;
};
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

template <class T>
T* Child(QWidget* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

void UseLanguage(int language) {
  g_nLanguage = language;
  SelectLanguage();
}

// Findings of a verified signature as the worker writes them, with a signature time stamp.
VerifyResult CraftedResult() {
  VerifyResult r;
  r.schemaLine = u"Zgodny ze schematem";
  r.signatureForm = u"XAdES-T";
  r.resultLines = {u"Podpis zweryfikowany prawidłowo"};
  r.signingTime = {u"2026-12-13 10:15:00"};
  r.certificateStatus = {u"Certyfikat ważny"};
  r.signerSubject = {u"CN=Jan Kowalski & Syn"};
  r.signerIssuer = {u"CN=Test CA"};
  r.signerValidTo = {u"2027-12-31 23:59:59"};
  r.signerValidFrom = {u"2025-01-01 00:00:00"};
  r.qualified = {u"Certyfikat niekwalifikowany"};
  return r;
}

class ReportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    verifytest::LoadPolishTexts();
    kz4test::SwitchFrameLogOn();
  }
  void TearDown() override { UseLanguage(0); }

  frametest::FrameFolders m_folders;
};

// From its showing the window's view holds the placeholder (kept until the view's page is
// loaded), then the report, which the window built when it was initialised; both timers end.
TEST_F(ReportWindowTest, PlaceholderThenReport) {
  const VerifyResult result = CraftedResult();
  CDialogDesc window;
  window.m_verifyResults = {&result};
  window.show();
  CDialogDescHtml* view = window.m_pDlgHtml;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view, Child<CDialogDescHtml>(&window, kDialogDescHtml));
  // The heading (title, verification date, signature file) above the findings.
  EXPECT_EQ(window.m_strReport, ReportHeadingHtml(result) + VerificationReport::InCurrentLanguage().Build(result));
  EXPECT_NE(window.m_strReport.find(u"CN=Jan Kowalski &amp; Syn"), std::u16string::npos);
  EXPECT_EQ(view->m_strPending, kDialogDescPlaceholder);
  EXPECT_TRUE(view->InnerHtml().empty());
  EXPECT_TRUE(window.TimerActive());
  EXPECT_TRUE(view->TimerActive());

  ASSERT_TRUE(QTest::qWaitFor([&] { return view->InnerHtml() == window.m_strReport; }, kWaitDeadlineMs));
  EXPECT_FALSE(window.TimerActive());
  EXPECT_FALSE(view->TimerActive());
  EXPECT_TRUE(view->m_strPending.empty());
  const QString shown = Child<QTextBrowser>(view, kDialogDescHtmlBrowser)->toPlainText();
  for (const char16_t* text : {u"1. Zgodność ze schematem XML", u"Zgodny ze schematem",
                               u"3. Podpis:", u"4. Certyfikat:", u"4.2 Właściciel: CN=Jan Kowalski & Syn",
                               u"4.4 Ważny do 2027-12-31 23:59:59 (od 2025-01-01 00:00:00)"}) {
    EXPECT_TRUE(shown.contains(ToQString(text))) << NarrowFromWide(text) << "\n" << shown.toStdString();
  }
  // The view lies where the invisible frame marks its place, under the banner.
  const QLabel* frame = Child<QLabel>(&window, kDialogDescFrame);
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(view->geometry(), frame->geometry());
  EXPECT_GE(view->geometry().top(), Child<QLabel>(&window, kDialogDescBanner)->geometry().bottom());

  // Hidden, the window's timer stops, and the hidden view takes nothing.
  window.hide();
  EXPECT_FALSE(window.TimerActive());
  EXPECT_EQ(view->SetHtml(u"<b>later</b>"), 1);
  EXPECT_EQ(view->InnerHtml(), window.m_strReport);
}

// Each signature is judged at its own time: with several in the report, each part is headed by
// the time its signature was judged at, in the parts' order, and the heading claims no one date
// for all; one signature keeps its date in the heading.
TEST_F(ReportWindowTest, EachSignatureNamesItsOwnTime) {
  VerifyResult first = CraftedResult();
  first.verificationDate = u"2026-12-17 17:23:41";
  VerifyResult second = CraftedResult();
  second.verificationDate = u"2026-12-17 17:29:48";
  const std::u16string label = HtmlEscaped(VerifyText(0)) + u": ";
  // The report shows each UTC moment in the computer's own zone, named.
  const auto shown = [](const VerifyResult& result) {
    return HtmlEscaped(MomentText(*MomentOfDateText(NarrowFromWide(result.verificationDate))));
  };
  const struct {
    const char* why;
    std::vector<const VerifyResult*> results;
    std::vector<std::u16string> dates;  // in the order the report names them
    bool inHeading;
  } rows[] = {
      {"one signature", {&first}, {shown(first)}, true},
      {"two judged at different times", {&first, &second}, {shown(first), shown(second)}, false},
      {"the later one first", {&second, &first}, {shown(second), shown(first)}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    CDialogDesc window;
    window.m_verifyResults = row.results;
    window.show();
    const std::u16string& report = window.m_strReport;
    // The heading's line follows its title; a part's line is a paragraph of its own.
    const std::u16string headingLine = u"<br><font size=\"2\">" + label;
    const std::u16string partLine = u"<p><font size=\"2\">" + label;
    EXPECT_EQ(report.find(headingLine + row.dates.front()) != std::u16string::npos, row.inHeading);
    EXPECT_EQ(report.find(partLine) == std::u16string::npos, row.inHeading);
    size_t at = 0;
    for (size_t k = 0; !row.inHeading && k < row.dates.size(); ++k) {
      SCOPED_TRACE(k);
      // The k-th part's table comes right after the line naming its signature's time.
      const size_t named = report.find(partLine + row.dates[k], at);
      ASSERT_NE(named, std::u16string::npos);
      const size_t part = report.find(u"<table", at);
      ASSERT_NE(part, std::u16string::npos);
      EXPECT_LT(named, part);
      EXPECT_EQ(report.find(u"<table", named), part);
      at = part + 1;
    }
    if (!row.inHeading) {
      EXPECT_EQ(report.find(partLine, at), std::u16string::npos);
    }
    window.close();
  }
}

// The report window's banner is the main window's without the language flags, which switch the
// language only there: every flag's place shows the banner's ground, everything else is alike.
TEST_F(ReportWindowTest, BannerWithoutLanguageFlags) {
  CDialogDesc window;
  const QImage shown = Child<QLabel>(&window, kDialogDescBanner)->pixmap().toImage();
  const QImage withFlags = BannerPicture(BannerFlags::kShown).toImage();
  ASSERT_EQ(shown.size(), withFlags.size());
  QRegion flags;
  for (const FlagPlace& place : kFlagPlaces) {
    SCOPED_TRACE(place.language);
    const QRect rect = FlagRect(place);
    flags += rect;
    EXPECT_NE(shown.copy(rect), withFlags.copy(rect));
  }
  QImage outside = shown;
  QImage outsideWithFlags = withFlags;
  for (const QRect& rect : flags) {
    for (QImage* image : {&outside, &outsideWithFlags}) {
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
          image->setPixel(x, y, 0);
        }
      }
    }
  }
  EXPECT_EQ(outside, outsideWithFlags);
}

// The view's answers: 1 while hidden, -1 (text kept, its timer retrying) until its page is
// loaded, then 0 with the text placed. A text placed directly replaces the kept one for good.
// The heading names the date and the signature file only when the findings hold them: no label
// stands empty.
TEST_F(ReportWindowTest, HeadingLinesOnlyWithTheirValues) {
  VerifyResult findings;
  const std::u16string dateLabel = HtmlEscaped(VerifyText(0)) + u":";
  const std::u16string fileLabel = HtmlEscaped(VerifyText(1)) + u":";
  EXPECT_EQ(ReportHeadingHtml(findings).find(dateLabel), std::u16string::npos);
  EXPECT_EQ(ReportHeadingHtml(findings).find(fileLabel), std::u16string::npos);
  findings.verificationDate = u"2026-12-15 10:30:00";
  findings.signatureFile = u"umowa.txt.xades";
  const std::u16string heading = ReportHeadingHtml(findings);
  EXPECT_NE(heading.find(dateLabel + u" 2026-12-15 10:30:00"), std::u16string::npos);
  EXPECT_NE(heading.find(fileLabel + u" umowa.txt.xades"), std::u16string::npos);
}

TEST_F(ReportWindowTest, ViewPlacesTextOnceItsPageIsLoaded) {
  QWidget parent;
  parent.resize(400, 300);
  auto* view = new CDialogDescHtml(&parent);
  view->OnInitDialog();
  EXPECT_EQ(view->SetHtml(u"<b>hidden</b>"), 1);
  EXPECT_TRUE(view->m_strPending.empty());
  EXPECT_FALSE(view->TimerActive());

  parent.show();
  EXPECT_FALSE(view->PageLoaded());
  EXPECT_EQ(view->SetHtml(u"<b>kept</b>"), -1);
  EXPECT_EQ(view->m_strPending, u"<b>kept</b>");
  EXPECT_TRUE(view->TimerActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->InnerHtml() == u"<b>kept</b>"; }, kWaitDeadlineMs));
  EXPECT_FALSE(view->TimerActive());
  EXPECT_EQ(Child<QTextBrowser>(view, kDialogDescHtmlBrowser)->toPlainText(), QStringLiteral("kept"));
  EXPECT_EQ(view->SetHtml(u"<i>now</i>"), 0);
  EXPECT_EQ(view->InnerHtml(), u"<i>now</i>");

  // A second view: its page loads while a text waits; a newer text placed before the retry
  // stops the retry, so the older text never comes back.
  QWidget other;
  other.resize(400, 300);
  auto* second = new CDialogDescHtml(&other);
  second->OnInitDialog();
  other.show();
  EXPECT_EQ(second->SetHtml(u"older"), -1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->PageLoaded(); }, kWaitDeadlineMs));
  EXPECT_EQ(second->SetHtml(u"newer"), 0);
  EXPECT_FALSE(second->TimerActive());
  EXPECT_TRUE(second->m_strPending.empty());
  EXPECT_EQ(second->InnerHtml(), u"newer");
}

// Close-at-once: exec returns Accepted without showing anything or building a report; opened
// through open() it closes on its first showing.
TEST_F(ReportWindowTest, CloseAtOnceReturnsAtOnce) {
  const VerifyResult result = CraftedResult();
  CDialogDesc window;
  window.m_verifyResults = {&result};
  window.m_nCloseAtOnce = 1;
  // Were exec to wait, this would end it with Rejected and the test would fail.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &window, [&] { window.done(QDialog::Rejected); });
  guard.start(kWaitDeadlineMs);
  EXPECT_EQ(window.exec(), QDialog::Accepted);
  guard.stop();
  EXPECT_FALSE(window.isVisible());
  ASSERT_NE(window.m_pDlgHtml, nullptr);
  EXPECT_FALSE(window.m_pDlgHtml->PageLoaded());
  EXPECT_TRUE(window.m_pDlgHtml->InnerHtml().empty());
  EXPECT_TRUE(window.m_strReport.empty());
  EXPECT_FALSE(window.TimerActive());

  CDialogDesc opened;
  opened.m_nCloseAtOnce = 1;
  opened.open();
  EXPECT_FALSE(opened.isVisible());
  EXPECT_EQ(opened.result(), QDialog::Accepted);
  EXPECT_TRUE(opened.m_strReport.empty());
  EXPECT_FALSE(opened.TimerActive());
}

// The close button ends a modal run with OK and logs its lines.
TEST_F(ReportWindowTest, CloseButtonEndsTheRun) {
  const VerifyResult result = CraftedResult();
  CDialogDesc window;
  window.m_verifyResults = {&result};
  bool reportSeen = false;
  QTimer::singleShot(0, &window, [&] {
    reportSeen = QTest::qWaitFor(
        [&] { return window.m_pDlgHtml->InnerHtml() == window.m_strReport; }, kWaitDeadlineMs);
    Child<QPushButton>(&window, kDialogDescClose)->click();
  });
  EXPECT_EQ(window.exec(), QDialog::Accepted);
  EXPECT_TRUE(reportSeen);
  EXPECT_FALSE(window.isVisible());
  const std::string log = kz4test::FrameLogText(m_folders);
  const size_t start = log.find("start CDialogDesc::OnBnClickedOk 1.411 ");
  ASSERT_NE(start, std::string::npos) << log;
  EXPECT_NE(log.find("end CDialogDesc::OnBnClickedOk 1.413 ", start), std::string::npos) << log;
}

// "Save as PDF" writes the report where the chooser says and confirms it; where the file system
// refuses, the message names the file and gives the system's reason, as the signing pages do,
// and a file already there stays as it was.
TEST_F(ReportWindowTest, SavedAsPdfOrToldWhy) {
  kz4test::TempDir dir;
  const std::filesystem::path locked = dir.path() / "tylko do odczytu";
  std::filesystem::create_directories(locked);
  const std::string earlier = "%PDF-1.4 wczesniejszy raport\n";
  dir.WriteFile("tylko do odczytu/raport.pdf", earlier);
  struct Case {
    const char* why;
    std::filesystem::path path;
    bool lock;
    int cause;  // 0: written
  } cases[] = {
      {"a folder that takes it", dir.path() / "raport weryfikacji.pdf", false, 0},
      {"a read-only folder", locked / "raport.pdf", true, ::geteuid() == 0 ? EPERM : EACCES},
      {"a folder that is not there", dir.path() / "brak" / "raport.pdf", false, ENOENT},
      {"a name too long for the file system", dir.path() / (std::string(300, 'r') + ".pdf"), false, ENAMETOOLONG},
  };
  const VerifyResult result = CraftedResult();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedDialogServices dialogs;
    ScopedDialogServices installed(dialogs);
    dialogs.AddFileAnswer(ToU16(QString::fromStdString(c.path.string())));
    CDialogDesc window;
    window.m_verifyResults = {&result};
    window.show();
    {
      std::optional<kz4test::UnwritableFolder> unwritable;
      if (c.lock) {
        unwritable.emplace(locked);
        ASSERT_TRUE(unwritable->Done());
      }
      Child<QPushButton>(&window, kDialogDescSavePdf)->click();
    }
    const std::vector<ScriptedDialogServices::Asked> asked = dialogs.AskedSoFar();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].message.caption, g_pScreenTexts[ScreenTextKind::DialogDesc][0].text);
    const std::u16string path = ToU16(QString::fromStdString(c.path.string()));
    if (c.cause == 0) {
      EXPECT_EQ(asked[1].message.icon, MessageIcon::Information);
      const kz4test::ProcessResult text = kz4test::RunProcess({"pdftotext", "-enc", "UTF-8", c.path.string(), "-"});
      EXPECT_EQ(text.exitCode, 0) << text.err;
      EXPECT_NE(text.out.find("CN=Jan Kowalski & Syn"), std::string::npos) << text.out;
    } else {
      EXPECT_EQ(asked[1].message.text, g_pScreenTexts[ScreenTextKind::DialogDesc][4].text + path + u"\r\n" +
                                           ToU16(QString::fromLocal8Bit(std::strerror(c.cause))));
      EXPECT_EQ(asked[1].message.icon, MessageIcon::Error);
    }
    window.close();
  }
  std::ifstream kept(locked / "raport.pdf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
  // Nothing of the refused writes is left beside the files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), std::filesystem::directory_iterator()), 1);
}

// Title and button in the language current at each showing; the report keeps the language it
// was built in.
TEST_F(ReportWindowTest, LanguageTexts) {
  struct Case {
    int language;
    const char16_t* title;
    const char16_t* close;
    const char16_t* schemaHeading;
    const char16_t* certificateHeading;
  };
  const Case cases[] = {
      {0, u"Szczegóły weryfikacji", u"Zamknij", u"1. Zgodność ze schematem XML", u"4. Certyfikat:"},
      {1, u"Подробности проверки", u"Закрыть", u"1. Соответствие XML-схеме", u"4. Сертификат:"},
      {2, u"Verification details", u"Close", u"1. Conformance to the XML schema", u"4. Certificate:"},
  };
  const VerifyResult result = CraftedResult();
  CDialogDesc reopened;
  reopened.m_verifyResults = {&result};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    UseLanguage(c.language);
    CDialogDesc window;
    window.m_verifyResults = {&result};
    window.show();
    EXPECT_EQ(ToU16(window.windowTitle()), c.title);
    EXPECT_EQ(ToU16(Child<QPushButton>(&window, kDialogDescClose)->text()), c.close);
    EXPECT_EQ(window.m_nAppliedLanguage, c.language);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.m_pDlgHtml->InnerHtml() == window.m_strReport; }, kWaitDeadlineMs));
    EXPECT_TRUE(Child<QTextBrowser>(window.m_pDlgHtml, kDialogDescHtmlBrowser)
                    ->toPlainText()
                    .contains(ToQString(c.schemaHeading)));
    EXPECT_TRUE(Child<QTextBrowser>(window.m_pDlgHtml, kDialogDescHtmlBrowser)
                    ->toPlainText()
                    .contains(ToQString(c.certificateHeading)));
    // One window shown again after the language changed takes the new title.
    reopened.show();
    EXPECT_EQ(ToU16(reopened.windowTitle()), c.title);
    reopened.hide();
  }
}

// The report of a signature made, time-stamped and verified at test time.
class VerifiedReportTest : public verifytest::SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto tsa = verifytest::ServerPort("tsa");
    if (!tsa) {
      GTEST_SKIP() << "loopback time-stamp authority not running";
    }
    m_tsaPort = *tsa;
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
  }
  void TearDown() override { UseLanguage(0); }

  // A signature made by the test signer, time-stamped by the loopback authority.
  std::string StampedSignature() {
    return Stamped(EngineSigned({}), m_tsaPort, verifytest::RandomTag("report-t"));
  }

  // The worker's findings in the current language, with the flags copied as the page does when
  // it collects them. The chain's stores hide the signer's: documents are signed before.
  static VerifyResult Verified(const std::string& document) {
    auto job = std::make_shared<VerifyJob>();
    job->documentText = WideFromNarrow(document);
    const verifytest::PageRecord record = verifytest::RunAsPage(
        job, [](VerifyJob&, int32_t question) { ADD_FAILURE() << "question " << question; });
    EXPECT_EQ(record.endState, kVerifyFinished);
    VerifyResult result = job->result;
    result.flagsCopy = job->flags.load();
    return result;
  }

  int m_tsaPort = 0;
  frametest::FrameFolders m_folders;
  ScriptedDialogServices m_dialogs;
  ScopedDialogServices m_dialogsInstalled{m_dialogs};
};

TEST_F(VerifiedReportTest, VerifiedSignatureWithTimeStamp) {
  const std::vector<std::string> documents = {StampedSignature(), StampedSignature(),
                                              StampedSignature()};
  const auto stores = verifytest::TrustedChain(m_pki);
  const VerifyResult result = Verified(documents[0]);
  ASSERT_EQ(result.flagsCopy, 0u);
  ASSERT_EQ(result.signerSubject.size(), 1u);
  ASSERT_EQ(result.authoritySubject.size(), 1u);
  const std::u16string report = VerificationReport::InCurrentLanguage().Build(result);
  // Nothing in red; the signer, the authority and the worker's verdict in their rows.
  EXPECT_EQ(report.find(u"#FF0000"), std::u16string::npos) << NarrowFromWide(report);
  for (const std::u16string& row :
       std::vector<std::u16string>{u"3.1 Wynik weryfikacji podpisu</font></td></tr><tr><td>&nbsp;&nbsp;<font size=\"2\">" +
            VerifyText(31) + u"</font>",
        u"4.2 Właściciel: " + result.signerSubject[0] + u"</font>",
        std::u16string(u"5. Znacznik czasu podpisu:</font>"),
        u"5.1 Weryfikacja znacznika czasu: </font>" + VerdictLine(VerifyText(49)) + u"</td></tr>",
        u"5.2 Czas znacznika: </font><font size=\"2\">" + ShownDateText(result.stampTime[0]) + u"</font>",
        u"6.2 Właściciel: " + result.authoritySubject[0] + u"</font>",
        u"6.5 " + VerifyText(25) + u"</font>"}) {
    EXPECT_NE(report.find(row), std::u16string::npos) << NarrowFromWide(row) << "\n"
                                                      << NarrowFromWide(report);
  }
  EXPECT_EQ(report.find(u"7. "), std::u16string::npos);

  // In the window, verified and shown in each of three languages; pictured when a folder for
  // pictures is given.
  const QString pictures = QString::fromLocal8Bit(qgetenv("KZ4_CERTIFICATE_SCREENSHOTS"));
  for (const auto& [language, name] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
    UseLanguage(language);
    VerifyResult verified = language == 0 ? result : Verified(documents[language]);
    // The page gives its findings the verification date and the signature file.
    verified.verificationDate = u"2026-12-15 10:30:00";
    verified.signatureFile = u"umowa.txt.xades";
    ASSERT_EQ(verified.resultLines, TextList{VerifyText(31)});
    CDialogDesc window;
    window.m_verifyResults = {&verified};
    window.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.m_pDlgHtml->InnerHtml() == window.m_strReport; }, kWaitDeadlineMs));
    const QString shown =
        Child<QTextBrowser>(window.m_pDlgHtml, kDialogDescHtmlBrowser)->toPlainText();
    EXPECT_TRUE(shown.contains(ToQString(verified.authoritySubject[0]))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(ToQString(g_pScreenTexts[ScreenTextKind::DialogDesc][26].text)));
    if (!pictures.isEmpty()) {
      QDir().mkpath(pictures);
      const QString file = pictures + QStringLiteral("/ReportWindow-%1.png").arg(QLatin1String(name));
      EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
      // Two signatures judged at different times: each part names its own.
      VerifyResult later = verified;
      later.verificationDate = u"2026-12-15 17:23:41";
      CDialogDesc two;
      two.m_verifyResults = {&verified, &later};
      two.show();
      ASSERT_TRUE(QTest::qWaitFor([&] { return two.m_pDlgHtml->InnerHtml() == two.m_strReport; }, kWaitDeadlineMs));
      const QString twoFile = pictures + QStringLiteral("/ReportWindow-two-%1.png").arg(QLatin1String(name));
      EXPECT_TRUE(two.grab().save(twoFile)) << twoFile.toStdString();
    }
  }
}

}  // namespace
