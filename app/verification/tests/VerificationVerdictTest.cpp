// The verification page's verdict over a run of several signatures, under the offscreen platform
// with the test PKI's signer in a store of the test's own: a file of three signatures, each over
// a text file beside it, verified with one of them (or two) broken by a changed signing time or
// left unsettled by a removed signed file, in every place, or with only some of them ticked. The
// summary field, the tree's marks, printing and the report's opening must all say the same, and
// while the run goes on the field tells its progress. Run with the arguments
// "screenshotOneVerdict" and "screenshotProgressAndSomeTicked" under xvfb-run, it writes pictures
// of the page and the report in Polish, English and Russian into the folder
// KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "CColorListBox.h"
#include "CDialogDesc.h"
#include "CDialogLinkCrl.h"
#include "CPropertyEasyVerify.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "EngineTestText.h"
#include "ErrorDescription.h"
#include "KZ4XAdES.h"
#include "MyCertificate.h"
#include "ProgramLook.h"
#include "QtText.h"
#include "RunVerdict.h"
#include "ScriptedDialogServices.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "VerificationPageSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;
using kz4test::kRunDeadlineMs;
using V = SignatureVerdict;

constexpr int kSignatures = 3;

std::u16string T(int entry) { return VerifyText(entry); }
std::u16string Report(int entry) { return g_pScreenTexts[ScreenTextKind::DialogDesc][entry].text; }
std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }
std::u16string Number(int n) { return U16(std::to_string(n)); }
// How many of the file's signatures a run verified, when not all of them.
std::u16string FileCountLine(int verified, int held) {
  return FormatTexts(g_pScreenTexts[ScreenTextKind::PropageConfSign][0].text, {Number(verified), Number(held)});
}
// The status of a run over several signatures at the one being verified.
std::u16string ProgressLine(int position, int count) {
  return FormatTexts(g_pScreenTexts[ScreenTextKind::PropageConfVerify][30].text, {Number(position), Number(count)});
}

// The page's words for one signature's verdict.
std::u16string VerdictLine(V verdict) {
  return T(verdict == V::Valid ? 57 : verdict == V::NotSettled ? 58 : 59);
}

// A tree mark as pixels, so that marks drawn alike compare equal.
QImage MarkImage(const QIcon& icon) { return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// A file of three signatures by the test signer, each over its own text file beside it.
struct ThreeSignatures {
  fs::path file;
  std::vector<fs::path> documents;
  std::vector<std::u16string> ids;  // each signature's Id, in the file's order
};

// Changes the last digit of the year of the signing time that follows the signature's Id.
bool ChangeSigningYear(const fs::path& file, const std::u16string& id) {
  std::string text = frametest::ReadFile(file);
  const size_t signature = text.find("Id=\"" + NarrowFromWide(id) + "\"");
  const size_t at = signature == std::string::npos ? signature : text.find("SigningTime>", signature);
  if (at == std::string::npos) {
    return false;
  }
  char& digit = text[at + 15];  // "SigningTime>yyyy": the year's last digit
  digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
  frametest::WriteBytes(file, text);
  return true;
}

// Answers each missing-files question with OK as it stands, while it lives, after `before` (when
// given) has done what the user does while the question is shown.
class FileQuestionAnswerer {
 public:
  explicit FileQuestionAnswerer(std::function<void()> before = {}) : m_before(std::move(before)) {
    QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] {
      if (auto* dialog = dynamic_cast<CDialogLinkCrl*>(QApplication::activeModalWidget())) {
        ++asked;
        if (m_before) {
          m_before();
        }
        dialog->OnBnClickedOk();
      }
    });
    m_watch.start(10);
  }
  int asked = 0;

 private:
  std::function<void()> m_before;
  QTimer m_watch;
};

// What one run is given and must answer.
struct RunCase {
  std::vector<int> broken;  // signatures whose signing time is changed
  int missing = -1;         // the signature whose signed file is removed
};

V ExpectedVerdict(const RunCase& run, int i) {
  if (std::find(run.broken.begin(), run.broken.end(), i) != run.broken.end()) {
    return V::NotValid;
  }
  return i == run.missing ? V::NotSettled : V::Valid;
}

}  // namespace

Q_DECLARE_METATYPE(RunCase)

class VerificationVerdictTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_work = std::make_unique<kz4test::TempDir>();
    verifypagetest::CopySchemas(m_fixture->Folders().program());
    // The carried CA list and both CRLs: a valid signature needs no question.
    m_host->app.m_nTslMode = 2;
    verifypagetest::AddCrl(*m_fixture, "crl-root.crl.der");
    verifypagetest::AddCrl(*m_fixture, "crl-intermediate.crl.der");
  }

  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void verdictLines_data() {
    QTest::addColumn<QList<int>>("verdicts");  // 0 valid, 1 not valid, 2 not settled, per signature
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("fileSignatures");  // 0: not told
    // "#n": page text n, "$n": report text n with the counts, "-x": x named, "%": the file's count
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("allValid");
    QTest::newRow("one valid") << QList<int>{0} << false << 0 << QStringList{"#57"} << true;
    QTest::newRow("one not valid") << QList<int>{1} << false << 0 << QStringList{"#59"} << false;
    QTest::newRow("one not settled") << QList<int>{2} << false << 0 << QStringList{"#58"} << false;
    QTest::newRow("three valid") << QList<int>{0, 0, 0} << false << 0 << QStringList{"$5 3 3"} << true;
    QTest::newRow("middle not valid") << QList<int>{0, 1, 0} << false << 0 << QStringList{"$6 1 3", "-B"} << false;
    QTest::newRow("first and last not valid")
        << QList<int>{1, 0, 1} << false << 0 << QStringList{"$6 2 3", "-A", "-C"} << false;
    QTest::newRow("not valid and not settled")
        << QList<int>{2, 1, 0} << false << 0 << QStringList{"$6 1 3", "-B", "$25 1 3", "-A"} << false;
    QTest::newRow("two valid, then stopped") << QList<int>{0, 0} << true << 0 << QStringList{"$5 2 2", "#68"} << false;
    QTest::newRow("none verified, stopped") << QList<int>{} << true << 0 << QStringList{"#68"} << false;
    QTest::newRow("all three of the file") << QList<int>{0, 0, 0} << false << 3 << QStringList{"$5 3 3"} << true;
    QTest::newRow("one of three, valid") << QList<int>{0} << false << 3 << QStringList{"#57", "%1 3"} << true;
    QTest::newRow("two of five, valid") << QList<int>{0, 0} << false << 5 << QStringList{"$5 2 2", "%2 5"} << true;
    QTest::newRow("two of five, one not valid")
        << QList<int>{0, 1} << false << 5 << QStringList{"$6 1 2", "-B", "%2 5"} << false;
    QTest::newRow("one of three, then stopped")
        << QList<int>{0} << true << 3 << QStringList{"#57", "%1 3", "#68"} << false;
    QTest::newRow("none of three, stopped") << QList<int>{} << true << 3 << QStringList{"#68"} << false;
  }

  // The run's verdict over the signatures' verdicts: one signature keeps its own line; several are
  // all valid, or counted and named by kind; a stopped run says so and never counts as valid.
  void verdictLines() {
    QFETCH(QList<int>, verdicts);
    QFETCH(bool, stopped);
    QFETCH(int, fileSignatures);
    QFETCH(QStringList, lines);
    QFETCH(bool, allValid);
    RunVerdict verdict;
    verdict.SetFileSignatures(static_cast<size_t>(fileSignatures));
    const std::u16string names[] = {u"A", u"B", u"C"};
    for (qsizetype i = 0; i < verdicts.size(); ++i) {
      verdict.Add(names[i], verdicts[i] == 0 ? V::Valid : verdicts[i] == 1 ? V::NotValid : V::NotSettled);
    }
    if (stopped) {
      verdict.SetStopped();
    }
    QStringList expected;
    for (const QString& line : lines) {
      const QStringList parts = line.mid(1).split(' ');
      if (line.startsWith('#')) {
        expected << Q(T(parts[0].toInt()));
      } else if (line.startsWith('$')) {
        expected << Q(FormatTexts(Report(parts[0].toInt()), {ToU16(parts[1]), ToU16(parts[2])}));
      } else if (line.startsWith('%')) {
        expected << Q(FileCountLine(parts[0].toInt(), parts[1].toInt()));
      } else {
        expected << QStringLiteral("\u2013 ") + line.mid(1);
      }
    }
    QStringList made;
    for (const std::u16string& line : verdict.Lines()) {
      made << Q(line);
    }
    QCOMPARE(made, expected);
    QCOMPARE(Q(verdict.Text()), expected.join('\n'));
    QCOMPARE(verdict.AllValid(), allValid);
  }

  void summaryTextOfOneSignature_data() {
    QTest::addColumn<int>("fileSignatures");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("own");       // the signature's own summary, "|" a line break
    QTest::addColumn<QString>("expected");  // "%" the file's count line, "#n" page text n
    QTest::newRow("the file's only signature") << 1 << false << "#58|x|y" << "#58|x|y";
    QTest::newRow("one of three, count under the verdict") << 3 << false << "#58|x|y" << "#58|%|x|y";
    QTest::newRow("one of three, valid") << 3 << false << "#57|" << "#57|%|";
    QTest::newRow("one of three, a verdict alone") << 3 << false << "#59" << "#59|%";
    QTest::newRow("one of three, stopped") << 3 << true << "#58|x" << "#58|%|#68";
  }

  // A run of one signature keeps that signature's own summary in the field, the line of how many
  // of the file's signatures were verified under its verdict; a stopped one says the run's lines.
  void summaryTextOfOneSignature() {
    QFETCH(int, fileSignatures);
    QFETCH(bool, stopped);
    QFETCH(QString, own);
    QFETCH(QString, expected);
    const auto words = [](QString text) {
      text.replace('|', '\n');
      text.replace(QStringLiteral("%"), Q(FileCountLine(1, 3)));
      for (const int entry : {57, 58, 59, 68}) {
        text.replace(QStringLiteral("#%1").arg(entry), Q(T(entry)));
      }
      return text;
    };
    RunVerdict verdict;
    verdict.SetFileSignatures(static_cast<size_t>(fileSignatures));
    verdict.Add(u"A", V::NotSettled);
    if (stopped) {
      verdict.SetStopped();
    }
    QCOMPARE(Q(verdict.SummaryText(ToU16(words(own)))), words(expected));
  }

  void namesOfSignatures() {
    QCOMPARE(Q(RunVerdict::NameOf(u"Jan Kowalski", u"S-1")), QStringLiteral("Jan Kowalski (S-1)"));
    QCOMPARE(Q(RunVerdict::NameOf(u"Jan Kowalski", u"")), QStringLiteral("Jan Kowalski"));
    QCOMPARE(Q(RunVerdict::NameOf(u"", u"S-1")), QStringLiteral("S-1"));
  }

  void threeTickedOneVerdict_data() {
    QTest::addColumn<RunCase>("run");
    QTest::addColumn<int>("language");
    QTest::newRow("all valid") << RunCase{{}, -1} << 0;
    QTest::newRow("first broken") << RunCase{{0}, -1} << 0;
    QTest::newRow("middle broken") << RunCase{{1}, -1} << 0;
    QTest::newRow("last broken") << RunCase{{2}, -1} << 0;
    QTest::newRow("first and last broken") << RunCase{{0, 2}, -1} << 0;
    QTest::newRow("middle not settled") << RunCase{{}, 1} << 0;
    QTest::newRow("first broken, last not settled") << RunCase{{0}, 2} << 0;
    QTest::newRow("middle broken, English") << RunCase{{1}, -1} << 2;
    QTest::newRow("middle broken, Russian") << RunCase{{1}, -1} << 1;
  }

  // Three ticked signatures, verified by the worker one after the other: the summary says valid
  // only when all three are, else counts and names the broken and the unsettled ones whatever
  // their place (the last one's own success never speaks for the run); each item carries the
  // mark of its own verdict; printing refuses unless all are valid; the report opens with the
  // run's verdict.
  void threeTickedOneVerdict() {
    QFETCH(RunCase, run);
    QFETCH(int, language);
    frametest::UseLanguage(language);
    const std::optional<ThreeSignatures> made = PreparedSignatures(run, RandomTag("trzy"));
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = VerifiedPage(made->file);
    QVERIFY(shown != nullptr);
    CPropertyEasyVerify& page = *shown;

    MyCertificate signer;
    QVERIFY(signer.SetCertificate(m_fixture->Der("signer")));
    std::vector<V> verdicts;
    RunVerdict expected;
    for (int i = 0; i < kSignatures; ++i) {
      verdicts.push_back(ExpectedVerdict(run, i));
      const std::u16string name = signer.GetShortCertificateName() + u" (" + made->ids[static_cast<size_t>(i)] + u")";
      expected.Add(name, verdicts.back());
    }
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QCOMPARE(summary, Q(expected.Text()));
    // Spelt out, so that the composition itself is checked: the first line counts, the names
    // follow.
    if (run.broken.empty() && run.missing < 0) {
      QCOMPARE(summary, Q(FormatTexts(Report(5), {u"3", u"3"})));
    } else {
      const std::u16string first = run.broken.empty() ? Report(25) : Report(6);
      const std::u16string count = U16(std::to_string(run.broken.empty() ? 1 : run.broken.size()));
      QVERIFY2(summary.startsWith(Q(FormatTexts(first, {count, u"3"}))), qPrintable(summary));
      for (int i = 0; i < kSignatures; ++i) {
        QCOMPARE(summary.contains(Q(made->ids[static_cast<size_t>(i)])), verdicts[static_cast<size_t>(i)] != V::Valid);
      }
      QVERIFY2(!summary.contains(Q(T(57))), qPrintable(summary));
    }
    QCOMPARE(page.Verdict().AllValid(), run.broken.empty() && run.missing < 0);
    const QImage marks[] = {MarkImage(CPropertyEasyVerify::VerdictIcon(V::Valid)),
                            MarkImage(CPropertyEasyVerify::VerdictIcon(V::NotValid)),
                            MarkImage(CPropertyEasyVerify::VerdictIcon(V::NotSettled))};
    QVERIFY(!marks[0].isNull() && marks[0] != marks[1] && marks[1] != marks[2] && marks[0] != marks[2]);

    // Each item: bold, unticked, marked with its own verdict and telling it when pointed at; its
    // details keep its own lines.
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    for (int i = 0; i < kSignatures; ++i) {
      QTreeWidgetItem* item = tree->topLevelItem(i);
      const V verdict = verdicts[static_cast<size_t>(i)];
      QVERIFY(item->font(0).bold());
      QCOMPARE(MarkImage(item->icon(0)), MarkImage(CPropertyEasyVerify::VerdictIcon(verdict)));
      QCOMPARE(item->toolTip(0), Q(VerdictLine(verdict)));
      QCOMPARE(Q(page.Nodes()[static_cast<size_t>(i)].resultLines.front()), Q(VerdictLine(verdict)));
    }

    // Printing as verified only after a run whose every signature is valid.
    if (!page.Verdict().AllValid()) {
      QTest::mouseClick(Child<QPushButton>(&page, kVerifyPrint), Qt::LeftButton);
      const auto asked = m_host->dialogs.AskedSoFar();
      QCOMPARE(asked.size(), size_t{1});
      QCOMPARE(Q(asked[0].message.text), Q(T(27)));
    }

    // The report opens with the run's verdict, before the first signature's section.
    QString html;
    OnReport(page, [&](CDialogDesc& report) { html = Q(report.m_strReport); });
    const qsizetype verdictAt = html.indexOf(Q(HtmlEscaped(expected.Lines().front())));
    QVERIFY2(verdictAt >= 0, qPrintable(html));
    QVERIFY(verdictAt < html.indexOf(Q(HtmlEscaped(Report(10)))));
    QVERIFY(html.contains(page.Verdict().AllValid() ? QStringLiteral("#008000") : QStringLiteral("#FF0000")));
    page.close();
    frametest::UseLanguage(0);
  }

  // One signature ticked of the three keeps its own summary, and a valid one alone lets the
  // document be printed even though another signature of the file is broken.
  void oneTickedKeepsItsSummary() {
    const std::optional<ThreeSignatures> made = WriteThreeSignatures(RandomTag("jeden"));
    QVERIFY(made.has_value());
    QVERIFY(ChangeSigningYear(made->file, made->ids[1]));
    std::unique_ptr<CPropertyEasyVerify> shown = VerifiedPage(made->file, {0});
    QVERIFY(shown != nullptr);
    const QString summary = Child<QPlainTextEdit>(shown.get(), kVerifySummary)->toPlainText();
    QVERIFY2(summary.startsWith(Q(T(57))), qPrintable(summary));
    QVERIFY(shown->Verdict().AllValid());
    QVERIFY(Child<QTreeWidget>(shown.get(), kVerifyTree)->topLevelItem(1)->icon(0).isNull());
    shown->close();
  }

  void someTickedSayHowMany_data() {
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<int>("language");
    QTest::newRow("first and last, the middle broken") << QList<int>{0, 2} << 0;
    QTest::newRow("first and last, English") << QList<int>{0, 2} << 2;
    QTest::newRow("first and last, Russian") << QList<int>{0, 2} << 1;
    QTest::newRow("the broken middle alone") << QList<int>{1} << 0;
  }

  // Some of the file's three signatures ticked (its middle one broken): the verdict speaks of those
  // verified and says how many of the file's signatures they are, under the verdict's first line;
  // the report opens with the same lines.
  void someTickedSayHowMany() {
    QFETCH(QList<int>, ticked);
    QFETCH(int, language);
    frametest::UseLanguage(language);
    const std::optional<ThreeSignatures> made = PreparedSignatures(RunCase{{1}, -1}, RandomTag("czesc"));
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage(made->file, std::vector<int>(ticked.begin(), ticked.end()));
    QVERIFY(page != nullptr);
    const QStringList lines = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText().split('\n');
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('|')));
    const bool middle = ticked.contains(1);
    const int count = static_cast<int>(ticked.size());
    QCOMPARE(lines[0], Q(middle ? T(59) : FormatTexts(Report(5), {Number(count), Number(count)})));
    QCOMPARE(lines[1], Q(FileCountLine(count, kSignatures)));
    QCOMPARE(page->Verdict().AllValid(), !middle);
    QString html;
    OnReport(*page, [&](CDialogDesc& report) { html = Q(report.m_strReport); });
    QVERIFY2(html.contains(Q(HtmlEscaped(page->Verdict().Lines().front()) + u"</b><br>" +
                             HtmlEscaped(FileCountLine(count, kSignatures)))),
             qPrintable(html));
    page->close();
    frametest::UseLanguage(0);
  }

  void findingsFollowTheLanguage_data() {
    QTest::addColumn<int>("found");  // the language of the run
    QTest::addColumn<int>("shown");  // the language switched to afterwards
    QTest::newRow("Russian, then English") << 1 << 2;
    QTest::newRow("Polish, then English") << 0 << 2;
    QTest::newRow("English, then Polish") << 2 << 0;
  }

  // A run's findings, told in one language, read after a switch exactly as a run made in the new
  // language tells them: the summary field, each item's result lines and details, its mark's
  // words, and every text the report reads.
  void findingsFollowTheLanguage() {
    QFETCH(int, found);
    QFETCH(int, shown);
    const std::optional<ThreeSignatures> made =
        PreparedSignatures(RunCase{{1}, 2}, RandomTag("jezyk"));
    QVERIFY(made.has_value());
    frametest::UseLanguage(shown);
    std::unique_ptr<CPropertyEasyVerify> fresh = VerifiedPage(made->file);
    QVERIFY(fresh != nullptr);
    frametest::UseLanguage(found);
    std::unique_ptr<CPropertyEasyVerify> switched = VerifiedPage(made->file);
    QVERIFY(switched != nullptr);
    const auto summary = [](CPropertyEasyVerify& page) {
      return Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    };
    const QString before = summary(*switched);
    frametest::UseLanguage(shown);
    switched->SetLanguageTexts();
    QVERIFY(before != summary(*fresh));
    QCOMPARE(summary(*switched), summary(*fresh));
    auto* switchedTree = Child<QTreeWidget>(switched.get(), kVerifyTree);
    auto* freshTree = Child<QTreeWidget>(fresh.get(), kVerifyTree);
    for (int i = 0; i < kSignatures; ++i) {
      SCOPED_TRACE(i);
      const auto index = static_cast<size_t>(i);
      QCOMPARE(switched->Nodes()[index].resultLines, fresh->Nodes()[index].resultLines);
      QCOMPARE(switchedTree->topLevelItem(i)->toolTip(0), freshTree->topLevelItem(i)->toolTip(0));
      switchedTree->setCurrentItem(switchedTree->topLevelItem(i));
      switched->OnNMClickTree2(switchedTree->topLevelItem(i));
      auto* details = Child<CColorListBox>(switched.get(), kVerifyDetails);
      for (const std::u16string& line : fresh->Nodes()[index].resultLines) {
        QVERIFY2(!details->findItems(Q(line), Qt::MatchExactly).isEmpty(), qPrintable(Q(line)));
      }
    }
    const std::vector<const VerifyResult*> switchedFindings = switched->RunFindings();
    const std::vector<const VerifyResult*> freshFindings = fresh->RunFindings();
    QCOMPARE(switchedFindings.size(), freshFindings.size());
    for (size_t i = 0; i < freshFindings.size(); ++i) {
      const VerifyResult& a = *switchedFindings[i];
      const VerifyResult& b = *freshFindings[i];
      QCOMPARE(Q(a.schemaLine), Q(b.schemaLine));
      QCOMPARE(Q(a.signatureForm), Q(b.signatureForm));
      QCOMPARE(Q(a.commitmentType), Q(b.commitmentType));
      QCOMPARE(a.resultLines, b.resultLines);
      QCOMPARE(a.certificateStatus, b.certificateStatus);
      QCOMPARE(a.qualified, b.qualified);
    }
    QString html;
    OnReport(*switched, [&](CDialogDesc& report) { html = Q(report.m_strReport); });
    QVERIFY2(html.contains(Q(HtmlEscaped(freshFindings.front()->schemaLine))), qPrintable(html));
    switched->close();
    fresh->close();
    frametest::UseLanguage(0);
  }

  // A file that cannot be loaded, typed into the field after a run, leaves the page with the file
  // it has: the field names it again, the run's verdict stays, and Verify verifies it. Whatever
  // the run found stays in the tree, ticks included; a new run takes the old results away at
  // once.
  void refusedFileLeavesTheLoadedOne() {
    const std::optional<ThreeSignatures> made = PreparedSignatures(RunCase{}, RandomTag("odmowa"));
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = VerifiedPage(made->file, {0, 2});
    QVERIFY(shown != nullptr);
    CPropertyEasyVerify& page = *shown;
    auto* field = Child<QLineEdit>(&page, kVerifyFile);
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    const QString verdict = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QCOMPARE(tree->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(tree->topLevelItem(2)->checkState(0), Qt::Checked);
    for (const fs::path& typed : {made->documents[0], made->file.parent_path() / "brak.xades"}) {
      SCOPED_TRACE(typed.string());
      const size_t asked = m_host->dialogs.AskedCount();
      field->setText(Q(U16(typed.string())));
      page.OnFileTyped();
      QCOMPARE(field->text(), Q(U16(made->file.string())));
      QCOMPARE(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText(), verdict);
      QCOMPARE(m_host->dialogs.AskedCount(), asked + 1);
      QVERIFY(m_host->dialogs.AskedSoFar().back().message.icon != MessageIcon::None);
    }
    QCOMPARE(page.Nodes()[0].resultLines.front(), VerdictLine(V::Valid));
    tree->setCurrentItem(tree->topLevelItem(0));
    page.OnNMClickTree2(tree->topLevelItem(0));
    page.OnVerify();
    // Nothing of the run before is shown while this one goes on (its jobs are filed only by the
    // page's timer, which has not run yet).
    QCOMPARE(page.Nodes()[0].resultLines, std::vector<std::u16string>{T(52)});
    auto* details = Child<CColorListBox>(&page, kVerifyDetails);
    QVERIFY(details->findItems(Q(VerdictLine(V::Valid)), Qt::MatchExactly).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation; },
                            kRunDeadlineMs));
    QCOMPARE(page.Nodes()[0].resultLines.front(), VerdictLine(V::Valid));
    page.close();
  }

  void progressWhileTheSecondAsks_data() {
    QTest::addColumn<RunCase>("run");
    QTest::addColumn<int>("language");
    QTest::newRow("first valid") << RunCase{{}, 1} << 0;
    QTest::newRow("first broken") << RunCase{{0}, 1} << 0;
    QTest::newRow("first valid, English") << RunCase{{}, 1} << 2;
    QTest::newRow("first valid, Russian") << RunCase{{}, 1} << 1;
  }

  // While the second of three signatures asks for its missing file, the field tells the run's
  // progress, never the first signature's own verdict; the run's verdict comes at its end.
  void progressWhileTheSecondAsks() {
    QFETCH(RunCase, run);
    QFETCH(int, language);
    frametest::UseLanguage(language);
    const std::optional<ThreeSignatures> made = PreparedSignatures(run, RandomTag("postep"));
    QVERIFY(made.has_value());
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    QVERIFY(page->LoadSignatureFile(U16(made->file.string())));
    auto* summary = Child<QPlainTextEdit>(page.get(), kVerifySummary);
    QStringList whileAsked;
    QVERIFY(Verified(*page, {0, 1, 2}, [&] { whileAsked << summary->toPlainText(); }));
    QCOMPARE(whileAsked.size(), 1);
    QCOMPARE(whileAsked[0].split('\n').front(), Q(ProgressLine(2, kSignatures)));
    for (const int entry : {57, 58, 59}) {
      QVERIFY2(!whileAsked[0].contains(Q(T(entry))), qPrintable(whileAsked[0]));
    }
    MyCertificate signer;
    QVERIFY(signer.SetCertificate(m_fixture->Der("signer")));
    RunVerdict expected;
    for (int i = 0; i < kSignatures; ++i) {
      expected.Add(signer.GetShortCertificateName() + u" (" + made->ids[static_cast<size_t>(i)] + u")",
                   ExpectedVerdict(run, i));
    }
    QCOMPARE(summary->toPlainText(), Q(expected.Text()));
    page->close();
    frametest::UseLanguage(0);
  }

  // The run keeps its ticks; pressing Verify once the user took them all away is answered that
  // nothing is ticked, and the run just made keeps its verdict: the summary, printing and the
  // report still speak of it.
  void verifyingAgainWithNothingTicked() {
    const std::optional<ThreeSignatures> made = WriteThreeSignatures(RandomTag("znowu"));
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage(made->file);
    QVERIFY(page != nullptr);
    auto* summary = Child<QPlainTextEdit>(page.get(), kVerifySummary);
    const QString before = summary->toPlainText();
    QCOMPARE(before, Q(FormatTexts(Report(5), {u"3", u"3"})));
    auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
    for (int i = 0; i < kSignatures; ++i) {
      QCOMPARE(tree->topLevelItem(i)->checkState(0), Qt::Checked);
      tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    }
    const size_t askedBefore = m_host->dialogs.AskedSoFar().size();
    page->OnVerify();
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), askedBefore + 1);
    QCOMPARE(Q(asked.back().message.text), Q(T(10)));
    QVERIFY(!page->WorkerRunning());
    QCOMPARE(summary->toPlainText(), before);
    QVERIFY(page->Verdict().AllValid());
    QCOMPARE(page->RunFindings().size(), size_t{3});
    page->close();
  }

  void switchingFilesDropsTheVerdict_data() {
    QTest::addColumn<RunCase>("first");
    QTest::newRow("all valid, then another file") << RunCase{{}, -1};
    QTest::newRow("middle broken, then another file") << RunCase{{1}, -1};
  }

  // A verdict belongs to the file it was reached on: loading another file (whose middle signature
  // is broken) leaves no summary, no count, no mark and no printing as verified from the first.
  void switchingFilesDropsTheVerdict() {
    QFETCH(RunCase, first);
    const std::optional<ThreeSignatures> one = PreparedSignatures(first, RandomTag("pierwszy"));
    const std::optional<ThreeSignatures> other = PreparedSignatures(RunCase{{1}, -1}, RandomTag("drugi"));
    QVERIFY(one.has_value() && other.has_value());
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage(one->file);
    QVERIFY(page != nullptr);
    QCOMPARE(page->Verdict().Count(), size_t{3});
    QVERIFY(page->LoadSignatureFile(U16(other->file.string())));
    QCOMPARE(Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText(), QString());
    QCOMPARE(page->Verdict().Count(), size_t{0});
    auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
    for (int i = 0; i < kSignatures; ++i) {
      QVERIFY(tree->topLevelItem(i)->icon(0).isNull());
    }
    const size_t askedBefore = m_host->dialogs.AskedSoFar().size();
    QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyPrint), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), askedBefore + 1);
    QCOMPARE(Q(asked.back().message.text), Q(T(26)));
    page->close();
  }

  // A second run over fewer signatures: the marks and pointers of those it did not verify go,
  // so that the tree tells the same run as the summary.
  void secondRunLeavesNoEarlierMarks() {
    const std::optional<ThreeSignatures> made =
        PreparedSignatures(RunCase{{1}, -1}, RandomTag("dwa"));
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage(made->file);
    QVERIFY(page != nullptr);
    auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
    QCOMPARE(MarkImage(tree->topLevelItem(1)->icon(0)),
             MarkImage(CPropertyEasyVerify::VerdictIcon(V::NotValid)));
    // The user keeps only the first ticked.
    for (const int i : {1, 2}) {
      tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    }
    QVERIFY(Verified(*page, {0}));
    const QString summary = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
    QVERIFY2(summary.startsWith(Q(T(57))), qPrintable(summary));
    QCOMPARE(MarkImage(tree->topLevelItem(0)->icon(0)),
             MarkImage(CPropertyEasyVerify::VerdictIcon(V::Valid)));
    for (const int i : {1, 2}) {
      QVERIFY2(tree->topLevelItem(i)->icon(0).isNull(), qPrintable(QString::number(i)));
      QCOMPARE(tree->topLevelItem(i)->toolTip(0), QString());
    }
    page->close();
  }

  // The middle signature's file missing in the first run and put back before the second: the
  // second run's verdict, marks and printing are all valid, nothing of the first left over.
  void fileBackForTheSecondRun() {
    const std::optional<ThreeSignatures> made = PreparedSignatures(RunCase{{}, 1}, RandomTag("powrot"));
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage(made->file);
    QVERIFY(page != nullptr);
    QVERIFY(!page->Verdict().AllValid());
    frametest::WriteBytes(made->documents[1], "Umowa nr 2/2026\n");
    QVERIFY(Verified(*page, {0, 1, 2}));
    QCOMPARE(Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText(), Q(FormatTexts(Report(5), {u"3", u"3"})));
    QVERIFY(page->Verdict().AllValid());
    QCOMPARE(page->RunFindings().size(), size_t{3});
    auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
    for (int i = 0; i < kSignatures; ++i) {
      QCOMPARE(MarkImage(tree->topLevelItem(i)->icon(0)), MarkImage(CPropertyEasyVerify::VerdictIcon(V::Valid)));
      QCOMPARE(tree->topLevelItem(i)->toolTip(0), Q(T(57)));
    }
    page->close();
  }

  void stopWhileTheSecondAsks_data() {
    QTest::addColumn<RunCase>("run");
    QTest::newRow("first valid") << RunCase{{}, 1};
    QTest::newRow("first broken") << RunCase{{0}, 1};
  }

  // Stop pressed while the second signature asks for its missing file: the run ends as stopped,
  // its summary still tells the first signature's verdict (naming it when broken), and a stopped
  // run is never all valid.
  void stopWhileTheSecondAsks() {
    QFETCH(RunCase, run);
    const std::optional<ThreeSignatures> made = PreparedSignatures(run, RandomTag("stop"));
    QVERIFY(made.has_value());
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    QVERIFY(page->LoadSignatureFile(U16(made->file.string())));
    QVERIFY(Verified(*page, {0, 1, 2}, [&page] { page->OnVerify(); }));
    MyCertificate signer;
    QVERIFY(signer.SetCertificate(m_fixture->Der("signer")));
    // One of the file's three verified: the verdict says so before the stop.
    RunVerdict expected;
    expected.SetFileSignatures(kSignatures);
    expected.Add(signer.GetShortCertificateName() + u" (" + made->ids[0] + u")", ExpectedVerdict(run, 0));
    expected.SetStopped();
    QCOMPARE(Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText(), Q(expected.Text()));
    QVERIFY(Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText().contains(Q(FileCountLine(1, kSignatures))));
    QVERIFY(!page->Verdict().AllValid());
    auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
    QCOMPARE(MarkImage(tree->topLevelItem(0)->icon(0)), MarkImage(CPropertyEasyVerify::VerdictIcon(ExpectedVerdict(run, 0))));
    QVERIFY(tree->topLevelItem(1)->icon(0).isNull());
    QVERIFY(tree->topLevelItem(2)->icon(0).isNull());
    page->close();
  }

  // In Polish, English and Russian: the page after verifying the three signatures all valid, with
  // the middle one broken, and with the first broken and the last not settled; the report of the
  // last run.
  void screenshotOneVerdict() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QDir().mkpath(folder);
    UseProgramFont();
    const std::vector<std::pair<RunCase, const char*>> runs = {
        {RunCase{{}, -1}, "valid"}, {RunCase{{1}, -1}, "middle-broken"}, {RunCase{{0}, 2}, "broken-and-unsettled"}};
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      for (const auto& [run, stem] : runs) {
        const std::optional<ThreeSignatures> made = PreparedSignatures(run, RandomTag("obraz"));
        QVERIFY(made.has_value());
        std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage(made->file);
        QVERIFY(page != nullptr);
        auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
        tree->setCurrentItem(tree->topLevelItem(0));
        page->OnNMClickTree2(tree->topLevelItem(0));
        const QString picture = QStringLiteral("%1/verification-verdict-%2-%3.png");
        QVERIFY(page->grab().save(picture.arg(folder, QLatin1String(stem), QLatin1String(suffix))));
        if (std::string(stem) == "broken-and-unsettled") {
          QVERIFY(verifypagetest::SaveRunReportPicture(
              *page, QStringLiteral("%1/verification-verdict-report-%2.png").arg(folder, QLatin1String(suffix))));
        }
        page->close();
      }
    }
    frametest::UseLanguage(0);
  }

  // A run in Russian and one in Polish, each shown after a switch to English, and one in English
  // shown after a switch to Russian: the page and the report.
  void screenshotAfterLanguageSwitch() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QDir().mkpath(folder);
    UseProgramFont();
    for (const auto& [found, shown, name] : {std::tuple{1, 2, "ru-en"}, std::tuple{0, 2, "pl-en"},
                                             std::tuple{2, 1, "en-ru"}}) {
      frametest::UseLanguage(found);
      const std::optional<ThreeSignatures> made = PreparedSignatures(RunCase{{1}, 2}, RandomTag("obraz"));
      QVERIFY(made.has_value());
      std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage(made->file);
      QVERIFY(page != nullptr);
      frametest::UseLanguage(shown);
      page->SetLanguageTexts();
      auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
      tree->setCurrentItem(tree->topLevelItem(1));
      page->OnNMClickTree2(tree->topLevelItem(1));
      QVERIFY(page->grab().save(QStringLiteral("%1/verification-switched-%2.png").arg(folder, QLatin1String(name))));
      QVERIFY(verifypagetest::SaveRunReportPicture(
          *page, QStringLiteral("%1/verification-switched-report-%2.png").arg(folder, QLatin1String(name))));
      page->close();
    }
    frametest::UseLanguage(0);
  }

  // In Polish, English and Russian: the page while the second of three signatures asks for its
  // missing file, and after a run over the first and the last of them (the middle one broken)
  // with its report.
  void screenshotProgressAndSomeTicked() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QDir().mkpath(folder);
    UseProgramFont();
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      const std::optional<ThreeSignatures> asking = PreparedSignatures(RunCase{{}, 1}, RandomTag("obraz"));
      QVERIFY(asking.has_value());
      auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
      page->show();
      QVERIFY(QTest::qWaitForWindowExposed(page.get(), kz4test::kWaitDeadlineMs));
      QVERIFY(page->LoadSignatureFile(U16(asking->file.string())));
      bool saved = false;
      QVERIFY(Verified(*page, {0, 1, 2}, [&] {
        saved = page->grab().save(QStringLiteral("%1/verification-progress-%2.png").arg(folder, QLatin1String(suffix)));
      }));
      QVERIFY(saved);
      page->close();

      const std::optional<ThreeSignatures> made = PreparedSignatures(RunCase{{1}, -1}, RandomTag("obraz"));
      QVERIFY(made.has_value());
      std::unique_ptr<CPropertyEasyVerify> some = VerifiedPage(made->file, {0, 2});
      QVERIFY(some != nullptr);
      QVERIFY(some->grab().save(QStringLiteral("%1/verification-some-ticked-%2.png").arg(folder, QLatin1String(suffix))));
      QVERIFY(verifypagetest::SaveRunReportPicture(
          *some, QStringLiteral("%1/verification-some-ticked-report-%2.png").arg(folder, QLatin1String(suffix))));
      some->close();
    }
    frametest::UseLanguage(0);
  }

 private:
  // A page with the file loaded, the signatures ticked (all three by default) and verified, any
  // missing-files question answered as it stands; null when the run does not end.
  std::unique_ptr<CPropertyEasyVerify> VerifiedPage(const fs::path& file, const std::vector<int>& ticked = {0, 1, 2}) {
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    if (!page->LoadSignatureFile(U16(file.string())) || !Verified(*page, ticked)) {
      return nullptr;
    }
    return page;
  }

  // Ticks the signatures of the loaded file and verifies them, answering any missing-files
  // question as it stands after `onQuestion`; false when the run does not end.
  bool Verified(CPropertyEasyVerify& page, const std::vector<int>& ticked, std::function<void()> onQuestion = {}) {
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    for (const int i : ticked) {
      tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }
    // A moment after the test PKI's CRLs were issued.
    const QDateTime now = QDateTime::currentDateTime();
    Child<QDateEdit>(&page, kVerifyDate)->setDate(now.date());
    const QTime second(now.time().hour(), now.time().minute(), now.time().second());
    Child<QTimeEdit>(&page, kVerifyTime)->setTime(second);
    const FileQuestionAnswerer answerer(std::move(onQuestion));
    page.OnVerify();
    return QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation; }, kRunDeadlineMs);
  }

  // Opens the page's report and runs `look` on it once it is shown, then closes it.
  static void OnReport(CPropertyEasyVerify& page, const std::function<void(CDialogDesc&)>& look) {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
      auto* report = dynamic_cast<CDialogDesc*>(QApplication::activeModalWidget());
      if (report != nullptr && report->isVisible()) {
        watch.stop();
        look(*report);
        report->OnBnClickedOk();
      }
    });
    watch.start(10);
    page.OnDetails();
  }

  // The three signatures with the run's signing times changed and its signed file removed;
  // nothing when a signature could not be made or changed.
  std::optional<ThreeSignatures> PreparedSignatures(const RunCase& run, const std::string& folderName) const {
    std::optional<ThreeSignatures> made = WriteThreeSignatures(folderName);
    for (const int i : run.broken) {
      if (made && !ChangeSigningYear(made->file, made->ids[static_cast<size_t>(i)])) {
        return std::nullopt;
      }
    }
    if (made && run.missing >= 0) {
      fs::remove(made->documents[static_cast<size_t>(run.missing)]);
    }
    return made;
  }

  // Three signatures, each over its own text file in a new folder, the second and third added to
  // the first one's document; nothing when signing failed.
  std::optional<ThreeSignatures> WriteThreeSignatures(const std::string& folderName) const {
    ThreeSignatures made;
    const fs::path folder = m_work->path() / folderName;
    fs::create_directories(folder);
    std::string document;
    for (int i = 1; i <= kSignatures; ++i) {
      const std::string name = "umowa-" + std::to_string(i) + ".txt";
      made.documents.push_back(folder / name);
      frametest::WriteBytes(made.documents.back(), "Umowa nr " + std::to_string(i) + "/2026\n");
      KZ4XAdES x;
      if (!x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, KZ4XADES_HASH_SHA256) ||
          !x.SetFileToSign(5, name.c_str(), ("file://" + made.documents.back().string()).c_str()) ||
          !x.SetCertificateSHA1_2(NarrowFromWide(verifypagetest::SignerThumbprint(*m_fixture)).c_str()) ||
          (!document.empty() && !x.SetSignatureFile(1, document.c_str())) ||
          !x.SignEx(0, "", "", document.empty() ? 1 : 1 | 4, 0, 2)) {
        return std::nullopt;
      }
      document = engtest::Signed(x);
    }
    made.file = folder / "umowy.xades";
    frametest::WriteBytes(made.file, document);
    for (int i = 0; i < kSignatures; ++i) {
      made.ids.push_back(verifypagetest::TopSignatureId(made.file, i));
      if (made.ids.back().empty()) {
        return std::nullopt;
      }
    }
    return made;
  }

  static std::string RandomTag(const std::string& stem) {
    std::random_device random;
    return stem + "-" + std::to_string(random());
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
};

QTEST_MAIN(VerificationVerdictTest)
#include "VerificationVerdictTest.moc"
