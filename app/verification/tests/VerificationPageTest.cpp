// The verification page under the offscreen platform, with the test PKI's signer in a store of
// the test's own, settings in a temporary data folder and signatures made at test time by the
// engine (time stamps from the loopback authority, CRLs from the loopback HTTP server): the
// summary and the details list as tables, the question dialogs, loading a file into the tree,
// whole runs through the worker with its questions answered on screen, and the program's start
// with a signature file. Run with the argument "screenshot" under xvfb-run, it writes pictures
// of the page and the dialogs in Polish, English and Russian into the folder
// KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QApplication>
#include <algorithm>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBrowser>
#include <QSet>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "AnalizeSign.h"
#include "CColorListBox.h"
#include "CDialogDesc.h"
#include "CDialogGetCrl.h"
#include "DelegatedResponders.h"
#include "CDialogLinkCrl.h"
#include "CEditList.h"
#include "CKorvandelDlg.h"
#include "CMyButton.h"
#include "CPropertyEasyVerify.h"
#include "CertificateScreens.h"
#include "ChainVerdictFiles.h"
#include "CertContext.h"
#include "CrlContext.h"
#include "CurrentScreenTexts.h"
#include "EngineReasonText.h"
#include "EngineTestText.h"
#include "RevocationValueMaker.h"
#include "engine/common/KZ4XAdESCodes.h"
#include "common/Base64Text.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "MomentTexts.h"
#include "ErrorDescription.h"
#include "MyCertificate.h"
#include "NodeDetails.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "RunProcess.h"
#include "ModalShown.h"
#include "QtDialogServices.h"
#include "ScriptedDialogServices.h"
#include "ServedFile.h"
#include "SignatureNode.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "VerificationPageSupport.h"
#include "VerificationPages.h"
#include "VerificationReport.h"
#include "ShownLocalTime.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifySummary.h"
#include "WaitDeadline.h"
#include "XmlUris.h"

namespace {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;

using kz4test::kRunDeadlineMs;

// Where the engine's unsigned signature properties end: validation values and stamps of the
// tests are put in front of it.
constexpr char kUnsignedEnd[] = "</xades:UnsignedSignatureProperties>";

std::u16string T(int entry) { return VerifyText(entry); }
// The extension page's "The signature file does not exist.", the reason of a file gone.
std::u16string SignatureFileMissing() { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][30].text; }
std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }
// The verdict's line of how many of the file's signatures a run verified, when not all of them.
QString FileCountLine(int verified, int held) {
  return Q(FormatTexts(g_pScreenTexts[ScreenTextKind::PropageConfSign][0].text,
                       {U16(std::to_string(verified)), U16(std::to_string(held))}));
}
std::u16string U16(const fs::path& path) { return kz4::text::ToUtf16(path.string()); }

std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// Runs `action` on the first modal window of type T once it is shown (checked from a timer of the
// event loop, so the page's own modal run is what is driven). The returned timer stops by itself.
template <class Dialog>
QTimer* WhenShown(std::function<void(Dialog&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    auto* shown = dynamic_cast<Dialog*>(dialog);
    if (shown == nullptr || !shown->isVisible()) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    action(*shown);
  });
  timer->start();
  return timer;
}

// The items of the tree, depth first.
std::vector<QTreeWidgetItem*> Items(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> items;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    items.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) {
      walk(item->child(i));
    }
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    walk(tree->topLevelItem(i));
  }
  return items;
}

// A signature file of the test: three signatures over small XML objects, the first with a time
// stamp when asked; the second countersigned twice, its first countersignature countersigned
// again.
struct SignatureTree {
  fs::path file;
  std::u16string first;       // Ids of the countersignatures of signature 1
  std::u16string second;
  std::u16string firstAgain;  // the countersignature of `first`
  std::u16string stampTime;   // of signature 0, empty without a stamp
};

}  // namespace

class VerificationPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_work = std::make_unique<kz4test::TempDir>();
    verifypagetest::CopySchemas(m_fixture->Folders().program());
    // The carried CA list: the engine judges the test PKI's chain in one call.
    m_host->app.m_nTslMode = 2;
    AddCrl("crl-root.crl.der");
  }

  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // ---- An online answer from a revoked responder ----

  // The revoked test signer (xmlsec1's signature), the intermediate's CRL not at hand, the OCSP
  // check on: the configured server answers "good" about the signer, signed by a delegated
  // responder without id-pkix-ocsp-nocheck that the intermediate revoked in its responders' list
  // (in the CA store; `openssl verify -crl_check` says revoked). The answer settles nothing and
  // the page does not say valid. Under xvfb-run its pictures in Polish, English and Russian.
  void revokedResponderSettlesNothing() {
    const fs::path pki = m_fixture->Pki();
    const auto intermediate = revocationtest::ReadCertificate(pki / "intermediate.crt");
    const auto intermediateKey = revocationtest::ReadKey(pki / "intermediate.key");
    const auto revoked = revocationtest::ReadCertificate(pki / "signer-revoked.crt");
    QVERIFY(intermediate && intermediateKey && revoked);
    const std::time_t now = std::time(nullptr);
    constexpr std::time_t kDay = 86400;
    const std::string point = std::string("URI:") + delegated::kRespondersListUri;
    const carriedocsp::Made responder = delegated::Responder(intermediate.get(), intermediateKey.get(),
                                                             now - 30 * kDay, now + 365 * kDay, false, 0x7401,
                                                             point.c_str());
    QVERIFY(!responder.der.empty());
    const fs::path folder = m_work->path() / "responders";
    fs::create_directories(folder);
    const fs::path responderPem = folder / "responder.pem";
    delegated::WritePem(responderPem, {responder.certificate.get()});
    const delegated::RespondersList list =
        delegated::RevokingList(folder, pki / "intermediate.crt", pki / "intermediate.key", "7401", now);
    QVERIFY(!list.der.empty());
    QCOMPARE(delegated::OpensslVerifySays(pki / "root.crt", pki / "intermediate.crt", list.pem, responderPem),
             std::string("revoked"));
    {
      auto ca = kz4::certstore::FolderStore::Open("CA");
      QVERIFY(ca != nullptr);
      ca->AddCrl(kz4::certstore::CrlContext::FromDer(frametest::Bytes(frametest::ReadFile(list.der))));
    }
    const revocationtest::OcspStatus good{V_OCSP_CERTSTATUS_GOOD, now - 3600, now + kDay, 0};
    const std::vector<uint8_t> answer = revocationtest::MakeOcspAnswer(
        revoked.get(), intermediate.get(), responder.certificate.get(), responder.key.get(), good);
    QVERIFY(!answer.empty());
    const std::optional<fs::path> env = kz4test::TestEnvDir();
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    QVERIFY(env && port);
    const std::string tag = RandomTag("revoked-responder-answer") + ".der";
    fs::create_directories(*env / "www");
    delegated::WriteDer(*env / "www" / tag, answer);
    const std::u16string url = U16("http://127.0.0.1:" + std::to_string(*port) + "/files/" + tag);
    MyCertificate issuer;
    QVERIFY(issuer.SetCertificate(ReadPki("intermediate.der")));
    {
      CKorvandelApp& app = m_host->app;
      std::lock_guard<std::mutex> lock(app.m_serverListsLock);
      app.m_bUseOcsp = 1;
      app.m_ocspIssuers = {issuer.GetShortCertificateName()};
      app.m_ocspUrls = {url};
      app.m_ocspSha1 = {issuer.GetHash(1)};
      app.m_ocspLocks = {0};
    }
    const fs::path signature = m_work->path() / "umowa-odwolany.xml";
    QVERIFY(verifypagetest::XmlsecSignature(pki / "signer-revoked.key", {pki / "signer-revoked.crt"}, signature));
    const QString pictures = frametest::ScreenshotFolder();
    if (!pictures.isEmpty()) {
      QDir().mkpath(pictures);
      UseProgramFont();
    }
    const auto languages = pictures.isEmpty() ? std::vector<std::pair<int, const char*>>{{0, "pl"}}
                                              : std::vector<std::pair<int, const char*>>{{0, "pl"}, {2, "en"}, {1, "ru"}};
    for (const auto& [language, suffix] : languages) {
      frametest::UseLanguage(language);
      CPropertyEasyVerify page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      page.LoadSignatureFile(U16(signature));
      auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
      tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      const QPointer<QTimer> crlQuestion = WhenShown<CDialogGetCrl>([](CDialogGetCrl& dialog) { dialog.OnBnClickedCancel(); });
      const auto stopWatching = qScopeGuard([&] { delete crlQuestion.data(); });
      page.OnVerify();
      QVERIFY(RunEnds(page));
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                        tree->visualItemRect(tree->topLevelItem(0)).center());
      if (!pictures.isEmpty()) {
        QVERIFY(page.grab().save(QStringLiteral("%1/verification-revoked-responder-%2.png").arg(pictures, QLatin1String(suffix))));
      }
      const std::shared_ptr<VerifyJob> job = page.CurrentJob();
      QCOMPARE(job->result.ocspAddress, url);
      const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
      // The signer's status stays open: neither valid nor refused on the answer's word.
      QVERIFY2((job->flags.load() & (verifyflag::kSignerUnsettled | verifyflag::kSignerInvalid)) ==
                   verifyflag::kSignerUnsettled,
               qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(suffix), summary.trimmed())));
      page.close();
    }
  }

  // ---- The summary and the details list ----

  void summary_data() {
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QStringList>("lines");  // "#n": verification text n; "sig"/"cert": the error texts
    QTest::addColumn<QString>("text");       // the same words joined, "|" for a line break
    QTest::addColumn<bool>("printable");
    // The policy lines in Polish (the rows are made before the texts are loaded).
    const QString implied = QStringLiteral("Zweryfikowany prawidłowo podpis typu XAdES-EPES domyślny (implied)");
    const QString explicitPolicy =
        QStringLiteral("Zweryfikowany prawidłowo podpis typu XAdES-EPES wskazany (not implied)");
    const QString hashWrong = QStringLiteral(
        "W podpisie typu XAdES-EPES wskazany (not implied) niepoprawna wertość tekstowa elementu SigPolicyHash(1)");
    QTest::newRow("0") << 0x0u << QStringList{"#57"} << "#57|" << true;
    QTest::newRow("schema only") << 0x2u << QStringList{"#56", "#57"} << "#57|" << true;
    QTest::newRow("implied policy") << 0x1000u << QStringList{"#57", implied} << "#57||" + implied << true;
    QTest::newRow("explicit policy") << 0x2000u << QStringList{"#57", explicitPolicy} << "#57||" + explicitPolicy
                                     << true;
    QTest::newRow("schema and implied policy")
        << 0x1002u << QStringList{"#56", "#59", "#61", implied} << "#59|#61|" + implied + "|#64" << false;
    QTest::newRow("signer unsettled") << 0x10u << QStringList{"#58", "#61", "#63", "cert"} << "#58|#61|#63cert"
                                      << false;
    QTest::newRow("signer and authority unsettled")
        << 0x110u << QStringList{"#58", "#61", "#63", "cert"} << "#58|#61|#63cert|#66" << false;
    QTest::newRow("policy hash wrong") << 0x8004u << QStringList{"#59", "#60", "sig", hashWrong}
                                       << "#59|#60|sig|" + hashWrong + "|#64" << false;
    // Why the signer's certificate is not valid (a revocation with its time) follows on the page.
    QTest::newRow("signer not valid") << 0x8u << QStringList{"#59", "#61", "cert"} << "#59|#61|#62|cert" << false;
    QTest::newRow("authority not valid") << 0x80u << QStringList{"#59", "#61"} << "#59|#61|#64|#65" << false;
  }

  // The summary of a finished job over its flags: the field's text, the node's lines and whether
  // printing is enabled.
  void summary() {
    QFETCH(uint, flags);
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    QFETCH(bool, printable);
    const std::u16string signatureError = u"Podpis nie pasuje do treści";
    const std::u16string certificateError = u"Brak listy CRL wystawcy";
    const auto expand = [&](QString word) {
      if (word.startsWith('#')) {
        return Q(T(word.mid(1).toInt()));
      }
      return word == "sig" ? Q(signatureError) : word == "cert" ? Q(certificateError) : word;
    };
    QStringList expectedLines;
    for (const QString& line : lines) {
      expectedLines << expand(line);
    }
    QString expectedText;
    for (const QString& piece : text.split('|')) {
      if (!expectedText.isEmpty() || text.startsWith('|')) {
        expectedText += '\n';
      }
      QString expanded = piece;
      expanded.replace("#63cert", Q(T(63)) + Q(certificateError));
      expectedText += piece == "#63cert" ? expanded : (piece.isEmpty() ? QString() : expand(piece));
    }
    const VerifySummary made = SummarizeVerification(flags, signatureError, certificateError);
    QStringList madeLines;
    for (const std::u16string& line : made.lines) {
      madeLines << Q(line);
    }
    QCOMPARE(madeLines, expectedLines);
    QCOMPARE(Q(made.text), expectedText);
    QCOMPARE(made.printable, printable);
  }

  // A signature value that verified over a policy document changed since: not valid, and the
  // reason under the verdict is the policy's line (the worker's signature error text), which
  // names where the document was read, with no empty line for an error there is not.
  void policyChangedIsTheReason() {
    const std::u16string address = u"http://127.0.0.1:8080/polityka.txt";
    const EpesFindings policy = EpesOutcome(7, address);
    QCOMPARE(policy.lines.size(), size_t{1});
    const std::u16string why = policy.lines[0];
    QVERIFY(why.find(address) != std::u16string::npos);
    QVERIFY(why.find(u"SigPolicyHash") != std::u16string::npos);
    const VerifySummary made = SummarizeVerification(policy.flags, why, u"");
    QCOMPARE(made.lines, (std::vector<std::u16string>{T(59), T(60), why}));
    QCOMPARE(Q(made.text), Q(T(59) + u"\n" + T(60) + u"\n" + why + u"\n" + T(64)));
    QCOMPARE(made.verdict, SignatureVerdict::NotValid);
  }

  // The note on validation data added after the newest archive stamp ends the summary as a line
  // of its own, after a success or a failure alike, and changes no verdict; the note on an
  // archive stamp in the later XAdES form, not judged, the same way.
  void summaryWithValidationDataNote() {
    const std::u16string note = ValuesAfterArchiveStampText();
    QVERIFY(!note.empty());
    const VerifySummary valid = SummarizeVerification(0, u"", u"", {note});
    QCOMPARE(valid.lines, (std::vector<std::u16string>{T(57), note}));
    QCOMPARE(Q(valid.text), Q(T(57) + u"\n" + note));
    QVERIFY(valid.printable);
    const VerifySummary failed = SummarizeVerification(verifyflag::kSignerInvalid, u"", u"", {note});
    QCOMPARE(failed.lines, (std::vector<std::u16string>{T(59), T(61), note}));
    QCOMPARE(Q(failed.text), Q(T(59) + u"\n" + T(61) + u"\n" + T(62) + u"\n" + note));
    QVERIFY(!failed.printable);
    const std::u16string notJudged = LaterFormArchiveStampText();
    QVERIFY(!notJudged.empty());
    QVERIFY(notJudged != note);
    const VerifySummary both = SummarizeVerification(0, u"", u"", {notJudged, note});
    QCOMPARE(both.lines, (std::vector<std::u16string>{T(57), notJudged, note}));
    QCOMPARE(Q(both.text), Q(T(57) + u"\n" + notJudged + u"\n" + note));
    QVERIFY(both.printable);
  }

  void details_data() {
    QTest::addColumn<bool>("signingTime");
    QTest::addColumn<bool>("commitment");
    QTest::addColumn<int>("objectReferences");
    QTest::addColumn<int>("fileReferences");
    QTest::addColumn<bool>("stamp");
    QTest::addColumn<uint>("extensions");
    QTest::addColumn<QStringList>("extensionNames");
    QTest::addColumn<int>("blanks");
    QTest::addColumn<int>("verdict");  // 0 not verified yet, 1 verified negatively, 2 positively
    QTest::addColumn<uint>("resultColor");
    QTest::newRow("bare, failed") << false << false << 0 << 0 << false << 0u << QStringList{} << 6 << 1 << 0xFFu;
    QTest::newRow("time, two critical extensions, valid")
        << true << false << 0 << 0 << false << 0x6u << QStringList{"extKeyUsage", "certPolicies"} << 4 << 2
        << 0x8000u;
    QTest::newRow("references, not verified")
        << false << true << 2 << 1 << false << 0x9u << QStringList{"keyUsage", "basicConsts"} << 0 << 0 << 0u;
    QTest::newRow("everything, failed")
        << true << true << 1 << 2 << true << 0x1Fu
        << QStringList{"keyUsage", "basicConsts", "extKeyUsage", "qcStatement", "certPolicies"} << 0 << 1 << 0xFFu;
    QTest::newRow("stamp only, valid") << false << false << 0 << 0 << true << 0x10u << QStringList{"qcStatement"}
                                       << 0 << 2 << 0x8000u;
  }

  // The details list of a node: headings in the list's colour, values blue, result lines red
  // after a failed verification, green after a positive one and plain before any, the critical
  // extensions in their fixed order, blank lines up to 19 counted lines.
  void details() {
    QFETCH(bool, signingTime);
    QFETCH(bool, commitment);
    QFETCH(int, objectReferences);
    QFETCH(int, fileReferences);
    QFETCH(bool, stamp);
    QFETCH(uint, extensions);
    QFETCH(QStringList, extensionNames);
    QFETCH(int, blanks);
    QFETCH(int, verdict);
    QFETCH(uint, resultColor);
    SignatureNode node;
    node.flags = verdict == 0 ? 0 : nodeflag::kVerified;
    node.verifiedValid = verdict == 2;
    node.shortName = u"Jan Kowalski";
    node.subject = u"C=PL, CN=Jan Kowalski";
    node.issuer = u"C=PL, CN=Test Intermediate";
    node.validTo = u"2030-01-01";
    node.hash = u"AB CD ";
    node.qualified = true;
    node.resultLines = {u"Wynik pierwszy", u"Wynik drugi"};
    if (signingTime) {
      node.signingTime = u"2026-12-14 10:00:00";
    }
    if (commitment) {
      node.commitmentType = CommitmentText(1);
    }
    for (int i = 0; i < objectReferences; ++i) {
      node.objectReferences.push_back(u"Object-" + U16(std::to_string(i)));
    }
    for (int i = 0; i < fileReferences; ++i) {
      node.fileReferences.push_back(u"/srv/plik" + U16(std::to_string(i)) + u".pdf");
    }
    if (stamp) {
      node.stampTime = u"2026-12-14 10:00:05";
      node.authoritySubject = u"C=PL, CN=Test TSA";
      node.authorityValidTo = u"2031-01-01";
    }
    node.criticalExtensionKinds = extensions;
    node.criticalExtensionCount = static_cast<uint8_t>(extensionNames.size());

    std::vector<DetailsLine> expected;
    const auto heading = [&](int entry) { expected.push_back({T(entry), 0}); };
    const auto value = [&](const std::u16string& text) { expected.push_back({text, 0x00FF0000}); };
    heading(76);
    expected.push_back({u"Wynik pierwszy", resultColor});
    expected.push_back({u"Wynik drugi", resultColor});
    if (signingTime) {
      heading(77);
      value(node.signingTime);
    }
    if (commitment) {
      heading(78);
      value(CommitmentText(1));
    }
    if (objectReferences > 0) {
      heading(79);
      for (int i = objectReferences - 1; i >= 0; --i) {
        value(node.objectReferences[static_cast<size_t>(i)]);
      }
    }
    if (fileReferences > 0) {
      heading(80);
      for (int i = fileReferences - 1; i >= 0; --i) {
        value(node.fileReferences[static_cast<size_t>(i)]);
      }
    }
    heading(81);
    value(node.shortName);
    heading(82);
    value(node.subject);
    heading(83);
    value(node.validTo);
    heading(84);
    value(node.hash);
    value(T(85));
    if (extensionNames.isEmpty()) {
      expected.push_back({u"Certyfikat bez rozszerzeń krytycznych", 0});
    } else {
      expected.push_back({u"W certyfikacie są następujące rozszerzenia krytyczne:", 0});
      for (const QString& name : extensionNames) {
        value(ToU16(name));
      }
    }
    heading(87);
    value(node.issuer);
    if (stamp) {
      heading(88);
      // The stamp's time (UTC) on the computer's clock, with its offset.
      std::tm stamped{};
      stamped.tm_year = 2026 - 1900;
      stamped.tm_mon = 11;
      stamped.tm_mday = 14;
      stamped.tm_hour = 10;
      stamped.tm_sec = 5;
      value(U16(kz4test::ShownLocalTime(stamped)));
      heading(89);
      value(node.authoritySubject);
      heading(90);
      value(node.authorityValidTo);
      value(T(92));
    }
    for (int i = 0; i < blanks; ++i) {
      expected.push_back({u" ", 0});
    }
    const std::vector<DetailsLine> made = NodeDetailsLines(node);
    QCOMPARE(made.size(), expected.size());
    for (size_t i = 0; i < made.size(); ++i) {
      QCOMPARE(Q(made[i].text), Q(expected[i].text));
      QCOMPARE(made[i].color, expected[i].color);
    }
  }

  // Under a verdict that is not valid, the line telling that the signature value held is no
  // verdict: it keeps the headings' colour while the verdict and its reasons are red; under a
  // valid verdict every result line is green.
  void detailsValueHeldLineIsNoVerdict() {
    SignatureNode node;
    node.flags = nodeflag::kVerified;
    node.resultLines = {T(59), T(61), T(62)};
    node.verifiedValid = false;
    std::vector<DetailsLine> made = NodeDetailsLines(node);
    QVERIFY(made.size() > 3);
    QCOMPARE(Q(made[1].text), Q(T(59)));
    QCOMPARE(made[1].color, kDetailsResultColor);
    QCOMPARE(Q(made[2].text), Q(T(61)));
    QCOMPARE(made[2].color, kDetailsHeadingColor);
    QCOMPARE(made[3].color, kDetailsResultColor);

    node.resultLines = {T(57)};
    node.verifiedValid = true;
    made = NodeDetailsLines(node);
    QCOMPARE(made[1].color, kDetailsValidResultColor);
  }

  // ---- The question dialogs ----

  void crlQuestion_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("address confirmed") << "http://127.0.0.1:8080/intermediate.crl" << true;
    QTest::newRow("empty address confirmed") << "" << true;
    QTest::newRow("exit") << "http://127.0.0.1:8080/ignored.crl" << false;
  }

  // The CRL question shows the page's message, gives back the typed address (also an empty one,
  // unchecked) on "Zatwierdź" and nothing on "Wyjście"; its captions follow the language.
  void crlQuestion() {
    QFETCH(QString, typed);
    QFETCH(bool, confirm);
    CDialogGetCrl dialog;
    dialog.m_strMessage = u"Podaj adres listy CRL:";
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    QCOMPARE(Child<QLabel>(&dialog, kGetCrlMessage)->text(), QStringLiteral("Podaj adres listy CRL:"));
    QCOMPARE(dialog.windowTitle(), Q(g_pScreenTexts[ScreenTextKind::DialogGetCrl][0].text));
    QCOMPARE(Child<QPushButton>(&dialog, kGetCrlOk)->text(), QStringLiteral("Zatwierdź"));
    QCOMPARE(Child<QPushButton>(&dialog, kGetCrlCancel)->text(), QStringLiteral("Wyjście"));
    QTest::keyClicks(Child<QLineEdit>(&dialog, kGetCrlAddress), typed);
    QTest::mouseClick(Child<QPushButton>(&dialog, confirm ? kGetCrlOk : kGetCrlCancel), Qt::LeftButton);
    QCOMPARE(dialog.result(), confirm ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(Q(dialog.m_strAddress), confirm ? typed : QString());
    QVERIFY(!dialog.isVisible());
    // Another language is applied at the next showing.
    frametest::UseLanguage(2);
    dialog.open();
    QCOMPARE(Child<QPushButton>(&dialog, kGetCrlOk)->text(), QStringLiteral("Confirm"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Certificate check"));
    dialog.reject();
    frametest::UseLanguage(0);
  }

  // Three missing files give three rows with buttons 1200 to 1202; a file chosen for row 1
  // changes only path 1 once the list is filled again; a cancelled choice changes nothing; OK
  // gives the paths back, Cancel closes without them.
  void missingFiles() {
    CDialogLinkCrl dialog;
    dialog.m_names = {u"umowa.pdf", u"aneks nr 1.docx", u"zalacznik.txt"};
    dialog.m_paths = {u"", u"", u"/srv/znany/zalacznik.txt"};
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    CEditList* list = Child<CEditList>(&dialog, kLinkCrlList);
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), Q(g_pScreenTexts[ScreenTextKind::CommonMessages][2].text));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), Q(g_pScreenTexts[ScreenTextKind::CommonMessages][3].text));
    QCOMPARE(list->horizontalHeaderItem(2)->text(), QString());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Podpisane pliki"));
    QCOMPARE(list->Buttons().size(), size_t{3});
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(list->Buttons()[static_cast<size_t>(row)]->property("controlId").toInt(), 1200 + row);
      QCOMPARE(list->CellText(row, 0), Q(dialog.m_names[static_cast<size_t>(row)]));
      QCOMPARE(list->CellText(row, 1), Q(dialog.m_paths[static_cast<size_t>(row)]));
    }
    // Columns of 0.3, 0.6 and 0.1 of the client width.
    const int client = list->width() - 2 * list->frameWidth();
    QCOMPARE(list->columnWidth(0), static_cast<int>(client * 0.3));
    QCOMPARE(list->columnWidth(1), static_cast<int>(client * 0.6));

    const fs::path chosen = m_work->WriteFile("aneks nr 1.docx", "PK aneks");
    m_host->dialogs.AddFileAnswer(U16(chosen));
    QTest::mouseClick(list->Buttons()[1], Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->CellText(1, 1), Q(U16(chosen)), kz4test::kWaitDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.RefillPending(), kz4test::kWaitDeadlineMs);
    QCOMPARE(list->CellText(0, 1), QString());
    QCOMPARE(list->CellText(2, 1), QStringLiteral("/srv/znany/zalacznik.txt"));
    QCOMPARE(list->Buttons().size(), size_t{3});
    // A cancelled choice leaves the row as it was.
    m_host->dialogs.AddFileAnswer(std::nullopt);
    QTest::mouseClick(list->Buttons()[2], Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.RefillPending(), kz4test::kWaitDeadlineMs);
    QCOMPARE(list->CellText(2, 1), QStringLiteral("/srv/znany/zalacznik.txt"));
    QTest::mouseClick(Child<QPushButton>(&dialog, kLinkCrlOk), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_paths, (std::vector<std::u16string>{u"", U16(chosen), u"/srv/znany/zalacznik.txt"}));
  }

  // OK without a change gives the paths as they were handed in; Cancel closes with Cancel.
  void missingFilesUnchanged() {
    for (const bool ok : {true, false}) {
      CDialogLinkCrl dialog;
      dialog.m_names = {u"a.pdf", u"b.pdf"};
      dialog.m_paths = {u"/srv/a.pdf", u""};
      dialog.open();
      QTest::mouseClick(Child<QPushButton>(&dialog, ok ? kLinkCrlOk : kLinkCrlCancel), Qt::LeftButton);
      QCOMPARE(dialog.result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
      QCOMPARE(dialog.m_paths, (std::vector<std::u16string>{u"/srv/a.pdf", u""}));
    }
  }

  // ---- Loading ----

  // Three signatures, the second with two countersignatures of which the first is countersigned
  // again, give that tree, labelled with the signers' short names; the pickers take the first
  // signature's stamp time; a file that is no signature document leaves the tree.
  void loadingBuildsTheTree() {
    const std::optional<SignatureTree> made = WriteSignatureTree(true);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
    QCOMPARE(tree->topLevelItem(1)->childCount(), 2);
    QCOMPARE(tree->topLevelItem(1)->child(0)->childCount(), 1);
    QCOMPARE(tree->topLevelItem(1)->child(1)->childCount(), 0);
    QCOMPARE(tree->topLevelItem(2)->childCount(), 0);
    MyCertificate signer;
    QVERIFY(signer.SetCertificate(m_fixture->Der("signer")));
    for (QTreeWidgetItem* item : Items(tree)) {
      QCOMPARE(item->text(0).split(QLatin1Char('\n')).front(), Q(signer.GetShortCertificateName()));
      QCOMPARE(item->checkState(0), Qt::Unchecked);
    }
    const std::vector<SignatureNode>& nodes = page.Nodes();
    // Siblings of one signer are told apart by Id and signing time, as the extension page tells
    // them; the only countersignature under the first is named alone.
    const auto told = [&signer](const SignatureNode& node) {
      return Q(signer.GetShortCertificateName() + u"\n" + node.elementId + u"\n") + Q(node.signingTime).trimmed();
    };
    QCOMPARE(tree->topLevelItem(0)->text(0), told(nodes[0]));
    QCOMPARE(tree->topLevelItem(2)->text(0), told(nodes[2]));
    QCOMPARE(tree->topLevelItem(1)->child(1)->text(0), told(nodes[1].children[1]));
    QCOMPARE(tree->topLevelItem(1)->child(0)->child(0)->text(0), Q(signer.GetShortCertificateName()));
    QCOMPARE(nodes[1].children[0].elementId, made->first);
    const QStringList rows = {tree->topLevelItem(0)->text(0), tree->topLevelItem(1)->text(0),
                              tree->topLevelItem(2)->text(0)};
    QCOMPARE(QSet<QString>(rows.begin(), rows.end()).size(), 3);
    for (const SignatureNode& node : nodes) {
      QVERIFY(!node.elementId.empty() && !node.signingTime.empty());
    }
    QCOMPARE(nodes.size(), size_t{3});
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(nodes[static_cast<size_t>(i)].signatureIndex, i);
      QVERIFY(nodes[static_cast<size_t>(i)].id.empty());
      QCOMPARE(nodes[static_cast<size_t>(i)].resultLines, std::vector<std::u16string>{T(52)});
      QCOMPARE(nodes[static_cast<size_t>(i)].subject, signer.GetCertificateName());
      QCOMPARE(nodes[static_cast<size_t>(i)].hash, signer.GetHash(0));
    }
    QCOMPARE(nodes[1].children[0].id, made->first);
    QCOMPARE(nodes[1].children[1].id, made->second);
    QCOMPARE(nodes[1].children[0].children[0].id, made->firstAgain);
    QCOMPARE(nodes[1].children[0].signatureIndex, 0);
    // A countersignature names the signature it countersigns, by its signer and Id; a signature
    // countersigns nothing.
    const std::u16string shortName = signer.GetShortCertificateName();
    QCOMPARE(Q(nodes[1].children[0].countersigned), Q(CountersignedName(shortName, nodes[1].elementId)));
    QCOMPARE(Q(nodes[1].children[1].countersigned), Q(CountersignedName(shortName, nodes[1].elementId)));
    QCOMPARE(Q(nodes[1].children[0].children[0].countersigned), Q(CountersignedName(shortName, made->first)));
    QVERIFY(Q(nodes[1].children[0].countersigned).contains(Q(nodes[1].elementId)));
    for (const SignatureNode& node : nodes) {
      QVERIFY(node.countersigned.empty());
    }
    // The stamped first signature: its form, the stamp's time and the authority.
    QCOMPARE(nodes[0].formCode, 4);
    QCOMPARE(nodes[0].stampTime, made->stampTime);
    MyCertificate authority;
    QVERIFY(authority.SetCertificate(ReadPki("tsa.der")));
    QCOMPARE(nodes[0].authoritySubject, authority.GetCertificateName());
    QVERIFY(nodes[2].stampTime.empty());
    QVERIFY(!nodes[0].objectReferences.empty());
    // The pickers show the stamp's time in the engine's form.
    QCOMPARE(Child<QDateEdit>(&page, kVerifyDate)->text() + " " + Child<QTimeEdit>(&page, kVerifyTime)->text(),
             Q(made->stampTime));

    // A click on an item shows its details.
    QTreeWidgetItem* countersignature = tree->topLevelItem(1)->child(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(countersignature).center() + QPoint(20, 0));
    auto* details = Child<CColorListBox>(&page, kVerifyDetails);
    const std::vector<DetailsLine> expected = NodeDetailsLines(nodes[1].children[0].children[0]);
    QCOMPARE(details->count(), static_cast<int>(expected.size()));
    for (int i = 0; i < details->count(); ++i) {
      QCOMPARE(details->item(i)->text(), Q(expected[static_cast<size_t>(i)].text));
      QCOMPARE(details->GetItemData(i), expected[static_cast<size_t>(i)].color);
    }
    // The countersignature's details name the countersignature it countersigns, by signer and Id.
    const qsizetype headingRow = [&] {
      for (int i = 0; i < details->count(); ++i) {
        if (details->item(i)->text() == Q(CountersignedHeading())) {
          return static_cast<qsizetype>(i);
        }
      }
      return qsizetype{-1};
    }();
    QVERIFY(headingRow > 0 && headingRow + 1 < details->count());
    QCOMPARE(details->item(static_cast<int>(headingRow) + 1)->text(),
             Q(CountersignedName(signer.GetShortCertificateName(), made->first)));
    // Choosing a line leaves the summary field as it was.
    auto* summaryField = Child<QPlainTextEdit>(&page, kVerifySummary);
    const QString before = summaryField->toPlainText();
    details->setCurrentRow(1);
    QVERIFY(details->item(1)->text() != before);
    QCOMPARE(summaryField->toPlainText(), before);

    // A file that is no signature document leaves the tree as it was, and the field names the
    // file the tree shows.
    const fs::path plain = m_work->WriteFile(
        "faktura.xml", "<?xml version=\"1.0\"?><Faktura><Kwota>1</Kwota></Faktura>");
    page.LoadSignatureFile(U16(plain));
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(page.Nodes().size(), size_t{3});
    QCOMPARE(Child<QLineEdit>(&page, kVerifyFile)->text(), Q(U16(made->file)));
    page.close();
  }

  // Without a stamp on the first signature the pickers stay as they were.
  void pickersKeptWithoutStamp() {
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    Child<QDateEdit>(&page, kVerifyDate)->setDate(QDate(2021, 2, 3));
    Child<QTimeEdit>(&page, kVerifyTime)->setTime(QTime(4, 5, 6));
    page.LoadSignatureFile(U16(made->file));
    QCOMPARE(Child<QTreeWidget>(&page, kVerifyTree)->topLevelItemCount(), 3);
    QCOMPARE(Child<QDateEdit>(&page, kVerifyDate)->text(), QStringLiteral("2021-02-03"));
    QCOMPARE(Child<QTimeEdit>(&page, kVerifyTime)->text(), QStringLiteral("04:05:06"));
    // The current-date button puts the present into both.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QTest::mouseClick(Child<QPushButton>(&page, kVerifyNow), Qt::LeftButton);
    const QDateTime shown(Child<QDateEdit>(&page, kVerifyDate)->date(), Child<QTimeEdit>(&page, kVerifyTime)->time());
    QVERIFY(shown >= before && shown <= QDateTime::currentDateTime().addSecs(1));
    page.close();
  }

  // ---- Runs ----

  // Every part of a run is judged at the time the page shows: until the user picks a date the
  // pickers hold the first signature's time stamp time, and that time judges the stamped
  // signature, an unstamped one and a countersignature signed after it alike (never the present
  // behind the page's back); a date the user picks judges all of them. The report names that time
  // for each.
  void everyPartAtThePagesTime() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(true);
    QVERIFY(made.has_value());
    QVERIFY(!made->stampTime.empty());
    const auto timeOf = [](const std::u16string& text) {
      return QDateTime::fromString(Q(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const QDateTime stamped = timeOf(made->stampTime);
    QVERIFY(stamped.isValid());
    // The present is then told apart from the stamp's time.
    QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentDateTimeUtc() > stamped.addSecs(1); },
                            kRunDeadlineMs));
    for (const bool picked : {false, true}) {
      SCOPED_TRACE(picked ? "picked" : "the file's own time");
      std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
      CPropertyEasyVerify& page = *shown;
      auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
      tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      tree->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
      tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
      if (picked) {
        QTest::mouseClick(Child<QPushButton>(&page, kVerifyNow), Qt::LeftButton);
      }
      page.OnVerify();
      QVERIFY(QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation; },
                              kRunDeadlineMs));
      const std::vector<const VerifyResult*> findings = page.RunFindings();
      QCOMPARE(findings.size(), size_t{3});
      if (!picked) {
        QCOMPARE(Q(page.VerificationDateText()), Q(made->stampTime));
      }
      const std::u16string shownTime = MomentText(*MomentOfDateText(NarrowFromWide(page.VerificationDateText())));
      const QString report = verifypagetest::RunReportHtml(page);
      for (const VerifyResult* finding : findings) {
        QCOMPARE(Q(finding->verificationDate), Q(page.VerificationDateText()));
      }
      QVERIFY2(report.count(Q(HtmlEscaped(shownTime))) >= 3, qPrintable(report));
      // Each part judged valid at that time, the countersignature among them.
      QVERIFY(page.Verdict().AllValid());
      page.close();
    }
  }

  // Two signatures stamped at different times: the pickers start at the later stamp, so the first
  // run judges both (each after its own stamp) instead of refusing the one stamped later.
  void firstRunJudgesSignaturesStampedApart() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<int> port = kz4test::ResponderPort("tsa");
    if (!port) {
      QSKIP("loopback time-stamp server not running");
    }
    const std::u16string thumbprint = Thumbprint();
    const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/tsa/" + RandomTag("stamped-apart");
    const auto stamped = [&url](const std::string& document, int index) {
      KZ4XAdES stamping;
      if (!stamping.SetSignatureFile(1, document.c_str()) ||
          !stamping.XadesTSign(index, "", url.c_str(), nullptr, nullptr)) {
        return std::string();
      }
      return engtest::Signed(stamping);
    };
    std::string document = stamped(SignObject("<Zalacznik nr=\"1\"/>", "", thumbprint), 0);
    QVERIFY(!document.empty());
    const std::u16string firstStamp = AnalizeSign(1, U16(document)).GetXadesTTimeStamp(-1);
    const std::optional<std::time_t> first = MomentOfDateText(NarrowFromWide(firstStamp));
    QVERIFY(first.has_value());
    // The second stamp then lies at least a second after the first.
    QVERIFY(QTest::qWaitFor([&] { return std::time(nullptr) > *first; }, kRunDeadlineMs));
    document = stamped(SignObject("<Zalacznik nr=\"2\"/>", document, thumbprint), 1);
    QVERIFY(!document.empty());
    const fs::path file = m_work->path() / ("dwa-znaczniki-" + RandomTag("plik") + ".xades");
    frametest::WriteBytes(file, document);

    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(file);
    CPropertyEasyVerify& page = *shown;
    const std::vector<SignatureNode>& nodes = page.Nodes();
    QCOMPARE(nodes.size(), size_t{2});
    QCOMPARE(Q(nodes[0].stampTime), Q(firstStamp));
    QVERIFY(!nodes[1].stampTime.empty());
    QVERIFY(*MomentOfDateText(NarrowFromWide(nodes[1].stampTime)) > *first);
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    page.OnVerify();
    QVERIFY(QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation; }, kRunDeadlineMs));
    QCOMPARE(Q(page.VerificationDateText()), Q(nodes[1].stampTime));
    QCOMPARE(page.RunFindings().size(), size_t{2});
    QVERIFY(page.Verdict().AllValid());
    page.close();
  }

  // A run reads each trusted list once, whatever number of parts it judges (the signer and the
  // authority of a stamped signature, an unstamped signature, a countersignature), and so does
  // loading the file; the next run reads them again, once. The lists served here are believed by
  // nobody: only the readings are counted, in the loopback server's log.
  void trustedListOncePerRun() {
    const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts();
    if (!ports) {
      QSKIP("loopback HTTP server not running");
    }
    AddCrl("crl-intermediate.crl.der");
    const kz4test::ServedFile list("lista-krajowa.xml", "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\"/>\n");
    const kz4test::ScopedEnv national("KZ4_TSL_NATIONAL_URL",
                                      "http://127.0.0.1:" + std::to_string(ports->http) + list.path());
    const kz4test::ServedFile lists("lista-list.xml", "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\"/>\n");
    const kz4test::ScopedEnv listOfLists("KZ4_TSL_LIST_OF_LISTS_URL",
                                         "http://127.0.0.1:" + std::to_string(ports->http) + lists.path());
    m_host->app.m_nTslMode = 0;
    const std::optional<SignatureTree> made = WriteSignatureTree(true);
    QVERIFY(made.has_value());
    const std::string asked = "\"GET " + list.path() + " ";
    const std::string askedLists = "\"GET " + lists.path() + " ";
    QCOMPARE(kz4test::HttpServerLogCount(asked), 0);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
    // Loading the file read the national list once for what the tree shows (the authority's
    // qualified status, for each signature); the runs are counted from there.
    const int loaded = kz4test::HttpServerLogCount(asked);
    QCOMPARE(loaded, 1);
    const int listsLoaded = kz4test::HttpServerLogCount(askedLists);
    for (const int run : {1, 2}) {
      verifypagetest::CrlQuestionCanceller cancel;
      page.OnVerify();
      QVERIFY(QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation; },
                              kRunDeadlineMs));
      QCOMPARE(page.RunFindings().size(), size_t{3});
      // Each run reads the list of lists once for all its parts, the national list at most once.
      QCOMPARE(kz4test::HttpServerLogCount(askedLists) - listsLoaded, run);
      QVERIFY(kz4test::HttpServerLogCount(asked) - loaded <= run);
    }
    page.close();
  }

  // Two ticked signatures are verified one after the other without further input: the controls
  // stay off until the last job is collected; each item ends ticked and bold with its summary
  // as its result lines; the summary field gives the run's verdict over both; printing is enabled
  // after a successful run.
  void twoTickedVerifyInTurn() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    QTreeWidgetItem* first = tree->topLevelItem(0);
    QTreeWidgetItem* countersignature = tree->topLevelItem(1)->child(1);
    first->setCheckState(0, Qt::Checked);
    countersignature->setCheckState(0, Qt::Checked);
    // A moment after the test PKI's CRLs were issued: a fixed hour of today could fall before them.
    const QDateTime now = QDateTime::currentDateTime();
    const QTime second(now.time().hour(), now.time().minute(), now.time().second());
    Child<QDateEdit>(&page, kVerifyDate)->setDate(now.date());
    Child<QTimeEdit>(&page, kVerifyTime)->setTime(second);
    // The page as it stands when the first signature's outcome is filed, seen as the item
    // changes: a busy machine may finish the second job before the test's wait looks again.
    struct FirstFiled {
      bool seen = false;
      bool secondVerified = false;
      bool browseEnabled = false;
      bool navigation = false;
    } atFirstFiled;
    const QMetaObject::Connection watch =
        connect(tree, &QTreeWidget::itemChanged, &page, [&](QTreeWidgetItem* item) {
          if (item != first || atFirstFiled.seen || (page.Nodes()[0].flags & nodeflag::kVerified) == 0) {
            return;
          }
          atFirstFiled = {true, (page.Nodes()[1].children[1].flags & nodeflag::kVerified) != 0,
                          Child<QPushButton>(&page, kVerifyBrowseFile)->isEnabled(), m_host->navigation};
        });
    QTest::mouseClick(Child<QPushButton>(&page, kVerifyButton), Qt::LeftButton);
    QVERIFY(page.WorkerRunning());
    QVERIFY(!m_host->navigation);
    QVERIFY(!Child<QPushButton>(&page, kVerifyBrowseFile)->isEnabled());
    QVERIFY(!Child<QLineEdit>(&page, kVerifyFile)->isEnabled());
    QVERIFY(!Child<QPushButton>(&page, kVerifyPrint)->isEnabled());
    QCOMPARE(Child<QPushButton>(&page, kVerifyButton)->text(), Q(T(3)));
    QCOMPARE(page.VerificationDateText(),
             (now.date().toString("yyyy-MM-dd") + second.toString(" HH:mm:ss")).toStdU16String());
    QCOMPARE(page.CurrentJob()->result.verificationDate, page.VerificationDateText());
    QVERIFY(QTest::qWaitFor([&] { return !page.WorkerRunning() && Child<QLineEdit>(&page, kVerifyFile)->isEnabled(); },
                            kRunDeadlineMs));
    disconnect(watch);
    // The first was filed before the second ran: the controls were still off then.
    QVERIFY(atFirstFiled.seen);
    QVERIFY(!atFirstFiled.secondVerified);
    QVERIFY(!atFirstFiled.browseEnabled);
    QVERIFY(!atFirstFiled.navigation);
    // The second job, the run's last, was the countersignature's.
    QCOMPARE(page.CurrentJob()->countersignatureId, made->second);
    const VerifySummary expected = SummarizeVerification(0, u"", u"");
    for (const SignatureNode* node : {&page.Nodes()[0], &page.Nodes()[1].children[1]}) {
      QCOMPARE(node->flags & (nodeflag::kVerified | nodeflag::kMarked | nodeflag::kVerifying), nodeflag::kVerified);
      QCOMPARE(node->resultLines, expected.lines);
    }
    // The ticks stay for another run.
    for (QTreeWidgetItem* item : {first, countersignature}) {
      QCOMPARE(item->checkState(0), Qt::Checked);
      QVERIFY(item->font(0).bold());
    }
    QVERIFY(!tree->topLevelItem(2)->font(0).bold());
    QCOMPARE(page.Nodes()[2].resultLines, std::vector<std::u16string>{T(52)});
    // Two of the file's six signatures and countersignatures verified, both valid.
    const QString bothValid = Q(FormatTexts(g_pScreenTexts[ScreenTextKind::DialogDesc][5].text, {u"2", u"2"})) +
                              '\n' + FileCountLine(2, 6);
    QCOMPARE(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText(), bothValid);
    QVERIFY(page.Verdict().AllValid());
    QCOMPARE(page.CurrentJob()->result.flagsCopy, 0u);
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QPushButton>(&page, kVerifyPrint)->isEnabled());
    QVERIFY(Child<QPushButton>(&page, kVerifyPrint)->isVisible());
    QCOMPARE(Child<QPushButton>(&page, kVerifyButton)->text(), Q(T(2)));
    QVERIFY(m_host->dialogs.AskedSoFar().empty());
    // Typing into the summary field changes nothing.
    auto* field = Child<QPlainTextEdit>(&page, kVerifySummary);
    QTest::keyClicks(field, QStringLiteral("dopisek"));
    field->setPlainText(QStringLiteral("podmienione"));
    QCOMPARE(field->toPlainText(), bothValid);
    // The details report describes both, in the order verified: the countersignature last.
    std::vector<const VerifyResult*> reported;
    WhenShown<CDialogDesc>([&](CDialogDesc& report) {
      reported = report.m_verifyResults;
      report.OnBnClickedOk();
    });
    page.OnDetails();
    QCOMPARE(reported.size(), size_t{2});
    QCOMPARE(reported.back(), &page.CurrentJob()->result);
    QCOMPARE(reported.front()->signatureId, TopSignatureId(made->file, 0));
    QCOMPARE(reported.back()->signatureId, made->second);
    page.close();
  }

  // The details report describes the signatures the run verified, each of them: the second of
  // the file ticked alone has its own form (no time stamp), signing time, Id and verdict, not the
  // stamped first one's; both ticked are described in turn.
  void reportDescribesTheVerifiedSignatures_data() {
    QTest::addColumn<QList<int>>("ticked");
    QTest::newRow("second alone") << QList<int>{1};
    QTest::newRow("first and second") << QList<int>{0, 1};
  }
  void reportDescribesTheVerifiedSignatures() {
    QFETCH(QList<int>, ticked);
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(true);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    for (const int i : ticked) {
      tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }
    // A moment after the test PKI's CRLs were issued.
    const QDateTime now = QDateTime::currentDateTime();
    Child<QDateEdit>(&page, kVerifyDate)->setDate(now.date());
    Child<QTimeEdit>(&page, kVerifyTime)->setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    page.OnVerify();
    QVERIFY(RunEnds(page));
    std::vector<const VerifyResult*> reported;
    QString html;
    WhenShown<CDialogDesc>([&](CDialogDesc& report) {
      reported = report.m_verifyResults;
      html = Q(report.m_strReport);
      report.OnBnClickedOk();
    });
    page.OnDetails();
    QCOMPARE(reported.size(), size_t(ticked.size()));
    for (int i = 0; i < 2; ++i) {
      const std::u16string id = TopSignatureId(made->file, i);
      QVERIFY(!id.empty());
      QCOMPARE(html.contains(Q(id)), ticked.contains(i));
    }
    for (size_t k = 0; k < reported.size(); ++k) {
      const int i = ticked[static_cast<qsizetype>(k)];
      const SignatureNode& node = page.Nodes()[static_cast<size_t>(i)];
      const VerifyResult& result = *reported[k];
      QCOMPARE(result.signatureId, TopSignatureId(made->file, i));
      QCOMPARE(result.signatureForm, SignatureFormText(node.formCode));
      QCOMPARE(result.signingTime, TextList{node.signingTime});
      QVERIFY(!node.signingTime.empty());
      // Only the first signature carries a time stamp.
      QCOMPARE(result.stampTime, i == 0 ? TextList{made->stampTime} : TextList{});
      QCOMPARE(result.flagsCopy & (verifyflag::kSignatureInvalid | verifyflag::kSignerInvalid), 0u);
      QCOMPARE(result.certificateStatus, TextList{VerifyText(verifytext::kCertificateValid)});
      QVERIFY(node.verifiedValid);
    }
    page.close();
  }

  // An item unticked after the run started is not started; the one being verified when its tick
  // is taken away still gets its outcome.
  void untickedSkipped() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    {
      std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
      CPropertyEasyVerify& page = *shown;
      auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
      tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
      page.OnVerify();
      // The running one keeps its job and is filed; the waiting one is passed over.
      tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
      tree->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
      QVERIFY(RunEnds(page));
      QVERIFY((page.Nodes()[0].flags & nodeflag::kVerified) != 0);
      QVERIFY(tree->topLevelItem(0)->font(0).bold());
      QCOMPARE(page.Nodes()[2].flags, 0);
      QVERIFY(!tree->topLevelItem(2)->font(0).bold());
      QCOMPARE(page.Nodes()[2].resultLines, std::vector<std::u16string>{T(52)});
      page.close();
    }
  }

  void changedFileTypedAgain_data() {
    QTest::addColumn<QString>("change");     // what is written over the verified file
    QTest::addColumn<bool>("verdictKept");   // the summary, marks and findings of the run
    QTest::addColumn<int>("items");          // the tree's top items afterwards
    QTest::addColumn<int>("refusal");        // the text that tells the file's refusal, -1 none
    QTest::newRow("unchanged") << "" << true << 1 << -1;
    QTest::newRow("three other signatures") << "tree" << false << 3 << -1;
    QTest::newRow("an XML document without a signature: the tree before goes") << "plain" << false << 0 << 67;
  }

  // The verified file's path typed again is read again when the file changed on disk since:
  // the run's verdict, marks and findings go with the bytes they spoke of. The same file
  // unchanged keeps them.
  void changedFileTypedAgain() {
    QFETCH(QString, change);
    QFETCH(bool, verdictKept);
    QFETCH(int, items);
    QFETCH(int, refusal);
    AddCrl("crl-intermediate.crl.der");
    const SignedFile signedFile = SignFileBeside(RandomTag("ponownie"));
    QVERIFY(!signedFile.signature.empty());
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signedFile.signature);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    auto* summary = Child<QPlainTextEdit>(&page, kVerifySummary);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    QVERIFY(!summary->toPlainText().isEmpty());
    QVERIFY(!tree->topLevelItem(0)->icon(0).isNull());
    if (change == QLatin1String("tree")) {
      frametest::WriteBytes(signedFile.signature, frametest::ReadFile(made->file));
    } else if (change == QLatin1String("plain")) {
      frametest::WriteBytes(signedFile.signature, "<?xml version=\"1.0\"?><Notatka/>");
    }
    auto* edit = Child<QLineEdit>(&page, kVerifyFile);
    edit->setText(Q(U16(signedFile.signature)));
    page.OnFileTyped();
    QCOMPARE(!summary->toPlainText().isEmpty(), verdictKept);
    QCOMPARE(page.HasFindings(), verdictKept);
    QCOMPARE(tree->topLevelItemCount(), items);
    QVERIFY(items == 0 || !tree->topLevelItem(0)->icon(0).isNull() == verdictKept);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{refusal >= 0 ? 1u : 0u});
    if (refusal >= 0) {
      QCOMPARE(Q(asked[0].message.text), Q(T(refusal)));
    }
    page.close();
  }

  void changedFileVerifiedAgain_data() {
    QTest::addColumn<QString>("change");  // what is written over the verified file
    QTest::addColumn<int>("firstLine");   // the summary's first line after Verify, -1 empty
    QTest::addColumn<int>("told");        // the text told instead of a run (9: its seventh line), -1 none
    QTest::addColumn<int>("items");       // the tree's top items afterwards
    QTest::newRow("unchanged: verified again as it was") << "" << 57 << -1 << 1;
    QTest::newRow("its signature value changed: read again, not valid") << "value" << 59 << -1 << 1;
    // Not "Tick the signatures to verify." alone: the ticked signature left the file.
    QTest::newRow("three other signatures: read again, the ticked one gone is told") << "tree" << -1 << 9 << 3;
    QTest::newRow("an XML document without a signature: told, the tree before goes") << "plain" << 67 << -1 << 0;
  }

  // Verify pressed again after the verified file changed on disk reads it again before the run:
  // the same signature found again stays ticked and is judged as the file now is, never by the
  // bytes read before; a file that is no longer one the page can load is told, and the last
  // run's verdict goes with the bytes it spoke of.
  void changedFileVerifiedAgain() {
    QFETCH(QString, change);
    QFETCH(int, firstLine);
    QFETCH(int, told);
    QFETCH(int, items);
    AddCrl("crl-intermediate.crl.der");
    const SignedFile signedFile = SignFileBeside(RandomTag("zmieniony"));
    QVERIFY(!signedFile.signature.empty());
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signedFile.signature);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    auto* summary = Child<QPlainTextEdit>(&page, kVerifySummary);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    QVERIFY2(summary->toPlainText().startsWith(Q(T(57))), qPrintable(summary->toPlainText()));
    if (change == QLatin1String("value")) {
      std::string bytes = frametest::ReadFile(signedFile.signature);
      const size_t value = bytes.find("SignatureValue");
      const size_t at = bytes.find('>', value) + 5;
      QVERIFY(value != std::string::npos && at < bytes.size());
      bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
      frametest::WriteBytes(signedFile.signature, bytes);
    } else if (change == QLatin1String("tree")) {
      frametest::WriteBytes(signedFile.signature, frametest::ReadFile(made->file));
    } else if (change == QLatin1String("plain")) {
      frametest::WriteBytes(signedFile.signature, "<?xml version=\"1.0\"?><Notatka/>");
    }
    const size_t askedBefore = m_host->dialogs.AskedCount();
    if (told >= 0) {
      page.OnVerify();
      QVERIFY(!page.WorkerRunning());
    } else {
      QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    }
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), askedBefore + (told >= 0 ? 1u : 0u));
    if (told >= 0) {
      QCOMPARE(Q(asked.back().message.text), Q(told == 9 ? LineOfText(T(told), 6) : T(told)));
      QVERIFY(!page.HasFindings());
      QCOMPARE(summary->toPlainText(), QString());
    } else {
      QVERIFY2(summary->toPlainText().startsWith(Q(T(firstLine))), qPrintable(summary->toPlainText()));
      QVERIFY(items == 0 || tree->topLevelItem(0)->checkState(0) == Qt::Checked);
    }
    QCOMPARE(tree->topLevelItemCount(), items);
    page.close();
  }

  // Pressing the button again during a run disables it, the run ends with text 68 and nothing
  // more is started. The worker is held in the CRL question (the intermediate's CRL is not in
  // the store) while the button is pressed; the question is then cancelled.
  void stopDuringRun() {
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
    bool asked = false;
    bool buttonOffAfterStop = false;
    WhenShown<CDialogGetCrl>([&](CDialogGetCrl& dialog) {
      asked = true;
      page.OnVerify();
      buttonOffAfterStop = !Child<QPushButton>(&page, kVerifyButton)->isEnabled();
      dialog.OnBnClickedCancel();
    });
    page.OnVerify();
    QVERIFY(QTest::qWaitFor([&] { return asked && !page.WorkerRunning() && m_host->navigation; }, kRunDeadlineMs));
    QVERIFY(buttonOffAfterStop);
    QCOMPARE(page.CurrentJob()->state.load(), kVerifyStopped);
    QCOMPARE(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText(), Q(T(68)));
    QCOMPARE(page.CurrentJob()->signatureIndex, 0);
    QVERIFY(page.CurrentJob()->countersignatureId.empty());
    QCOMPARE(page.Nodes()[2].flags & nodeflag::kVerified, 0);
    QCOMPARE(page.Nodes()[0].flags & nodeflag::kVerified, 0);
    QVERIFY(Child<QPushButton>(&page, kVerifyButton)->isEnabled());
    QCOMPARE(Child<QPushButton>(&page, kVerifyButton)->text(), Q(T(2)));
    // The next run starts from the ticks alone: the stopped node's flags do not make it the one
    // that is filed.
    tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    WhenShown<CDialogGetCrl>([](CDialogGetCrl& dialog) { dialog.OnBnClickedCancel(); });
    page.OnVerify();
    QVERIFY(RunEnds(page));
    QCOMPARE(page.Nodes()[0].flags, 0);
    QCOMPARE(page.Nodes()[2].flags, nodeflag::kVerified);
    QVERIFY(tree->topLevelItem(2)->font(0).bold());
    QVERIFY(!tree->topLevelItem(0)->font(0).bold());
    page.close();
  }

  void crlAnswered_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("rootListMissing");  // the intermediate's list is there, the root's not
    QTest::newRow("address of the intermediate's CRL") << true << false;
    QTest::newRow("exit") << false << false;
    QTest::newRow("the root's CRL missing, its address") << true << true;
    QTest::newRow("the root's CRL missing, exit") << false << true;
  }

  // The worker's CRL question about the signer's certificate goes through the CRL dialog with
  // text 53: an address of the loopback server settles the certificate; "Wyjście" leaves it
  // unsettled (summary 58). When the signer's list is there and the intermediate's (the root's
  // list) is not, the question names the intermediate (texts 54 and 55), and an address of the
  // root's list settles it.
  void crlAnswered() {
    QFETCH(bool, answer);
    QFETCH(bool, rootListMissing);
    const auto ports = kz4test::HttpPorts();
    if (!ports) {
      QSKIP("loopback HTTP server not running");
    }
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    if (rootListMissing) {
      AddCrl("crl-intermediate.crl.der");
      auto ca = kz4::certstore::FolderStore::Open("CA");
      QVERIFY(ca != nullptr);
      const auto rootList = kz4::certstore::CrlContext::FromDer(ReadPki("crl-root.crl.der"));
      QVERIFY(rootList != nullptr);
      QCOMPARE(ca->DeleteCrl(*rootList), kz4::certstore::StoreResult::Ok);
    }
    const kz4test::ServedFile crl("intermediate.crl", frametest::ReadFile(m_fixture->Pki() / (rootListMissing ? "crl-root.crl.der" : "crl-intermediate.crl.der")));
    const QString address = QStringLiteral("http://127.0.0.1:%1%2").arg(ports->http).arg(QString::fromStdString(crl.path()));
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QString message;
    WhenShown<CDialogGetCrl>([&](CDialogGetCrl& dialog) {
      message = Child<QLabel>(&dialog, kGetCrlMessage)->text();
      if (answer) {
        Child<QLineEdit>(&dialog, kGetCrlAddress)->setText(address);
        dialog.OnBnClickedOk();
      } else {
        dialog.OnBnClickedCancel();
      }
    });
    page.OnVerify();
    QVERIFY(RunEnds(page));
    QCOMPARE(message, rootListMissing ? Q(T(54) + u"KZ4 Test Intermediate CA" + T(55)) : Q(T(53)));
    if (answer) {
      // The address given is kept for the issuer of the certificate the question named.
      MyCertificate issuer;
      QVERIFY(issuer.SetCertificate(ReadPki(rootListMissing ? "root.der" : "intermediate.der")));
      CKorvandelApp& app = m_host->app;
      std::lock_guard<std::mutex> lock(app.m_serverListsLock);
      const auto kept = std::find(app.m_crlSha1.begin(), app.m_crlSha1.end(), issuer.GetHash(1));
      QVERIFY(kept != app.m_crlSha1.end());
      QCOMPARE(Q(app.m_crlUrls.at(static_cast<size_t>(kept - app.m_crlSha1.begin()))), address);
    }
    const std::shared_ptr<VerifyJob> job = page.CurrentJob();
    QCOMPARE(job->state.load(), kVerifyFinished);
    QCOMPARE(job->flags.load(), answer ? 0u : uint32_t{verifyflag::kSignerUnsettled});
    QCOMPARE(job->result.flagsCopy, job->flags.load());
    const VerifySummary expected = SummarizeVerification(job->flags.load(), job->signatureErrorText, job->certificateErrorText);
    // The one signature verified of the file's six keeps its own summary, the count under its
    // verdict.
    QString own = Q(expected.text);
    QCOMPARE(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText(),
             own.insert(own.indexOf('\n'), '\n' + FileCountLine(1, 6)));
    QCOMPARE(Q(expected.lines[0]), Q(T(answer ? 57 : 58)));
    if (!answer) {
      // Without the list the verdict says so, and how to give one, after what the responder the
      // certificate names answered (nothing listens at its port-less loopback address).
      const std::u16string open =
          FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {u"http://127.0.0.1/ocsp"}) +
          u"; " + T(51);
      QCOMPARE(Q(job->certificateErrorText), Q(open));
      QVERIFY(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText().contains(Q(T(63) + open)));
      QTest::mouseClick(Child<QPushButton>(&page, kVerifyPrint), Qt::LeftButton);
      QCOMPARE(Q(m_host->dialogs.AskedSoFar().back().message.text), Q(T(27)));
    }
    page.close();
  }

  void ocspQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes locks the responder") << true;
    QTest::newRow("No keeps it") << false;
  }

  // An OCSP request without an answer asks text 11 naming the responder (Yes and No, question
  // icon, no caption); Yes
  // locks every entry of the responder that was asked and saves the server lists.
  void ocspQuestion() {
    QFETCH(bool, yes);
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    const std::u16string silent = u"http://127.0.0.1:1/ocsp";
    MyCertificate intermediate;
    QVERIFY(intermediate.SetCertificate(ReadPki("intermediate.der")));
    {
      CKorvandelApp& app = m_host->app;
      std::lock_guard<std::mutex> lock(app.m_serverListsLock);
      app.m_bUseOcsp = 1;
      app.m_ocspIssuers = {intermediate.GetShortCertificateName(), u"Inny wystawca"};
      app.m_ocspUrls = {silent, u"http://127.0.0.1:1/inny"};
      app.m_ocspSha1 = {intermediate.GetHash(1), u"00"};
      app.m_ocspLocks = {0, 0};
    }
    m_host->dialogs.AddMessageAnswer(yes ? MessageAnswer::Yes : MessageAnswer::No);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    page.OnVerify();
    QVERIFY(RunEnds(page));
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    // The question names the responder that did not answer.
    QCOMPARE(Q(asked[0].message.text), Q(FormatTexts(T(11), {silent})));
    QVERIFY(Q(asked[0].message.text).contains(Q(silent)));
    QVERIFY(asked[0].message.caption.empty());
    QCOMPARE(int(asked[0].message.buttons), int(MessageButtons::YesNo));
    QCOMPARE(int(asked[0].message.icon), int(MessageIcon::Question));
    QCOMPARE(page.CurrentJob()->result.ocspAddress, silent);
    {
      std::lock_guard<std::mutex> lock(m_host->app.m_serverListsLock);
      QCOMPARE(m_host->app.m_ocspLocks, (std::vector<int32_t>{yes ? 1 : 0, 0}));
    }
    const fs::path saved = m_fixture->Folders().settings() / "Verify.xml";
    QCOMPARE(fs::exists(saved), yes);
    if (yes) {
      // The saved lists read back hold the lock.
      CKorvandelApp loaded;
      loaded.LoadCrl();
      QCOMPARE(loaded.m_ocspUrls, (std::vector<std::u16string>{silent, u"http://127.0.0.1:1/inny"}));
      QCOMPARE(loaded.m_ocspLocks, (std::vector<int32_t>{1, 0}));
    }
    page.close();
  }

  // A referenced file missing beside the signature file is asked for in the missing-files
  // dialog; the file the user points to is verified.
  void missingFileLocated() {
    AddCrl("crl-intermediate.crl.der");
    const fs::path elsewhere = m_work->path() / "inne";
    fs::create_directories(elsewhere);
    const fs::path document = elsewhere / "umowa.txt";
    frametest::WriteBytes(document, "Umowa nr 5/2026\n");
    KZ4XAdES x;
    QVERIFY(x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>"));
    QVERIFY(x.SetFileToSign(5, "umowa.txt", ("file://" + document.string()).c_str()));
    QVERIFY(x.SetCertificateSHA1_2(NarrowFromWide(Thumbprint()).c_str()));
    QVERIFY(x.SignEx(0, "", "", 1, 0, 2));
    const fs::path file = m_work->path() / "podpisy" / "umowa.xades";
    frametest::WriteBytes(file, engtest::Signed(x));

    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    page.LoadSignatureFile(U16(file));
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    std::vector<std::u16string> shownNames;
    m_host->dialogs.AddFileAnswer(U16(document));
    WhenShown<CDialogLinkCrl>([&](CDialogLinkCrl& dialog) {
      shownNames = dialog.m_names;
      dialog.BrowseForFile(0);
      QTimer::singleShot(0, &dialog, [&dialog] { dialog.OnBnClickedOk(); });
    });
    page.OnVerify();
    QVERIFY(RunEnds(page));
    QCOMPARE(shownNames, std::vector<std::u16string>{u"umowa.txt"});
    const std::shared_ptr<VerifyJob> job = page.CurrentJob();
    QCOMPARE(job->state.load(), kVerifyFinished);
    QCOMPARE(job->flags.load(), 0u);
    QCOMPARE(job->localPaths, std::vector<std::u16string>{U16(document)});
    QCOMPARE(Q(page.Nodes()[0].resultLines[0]), Q(T(57)));
    page.close();
  }

  // ---- Verdicts that say what happened ----

  void changedDocument_data() {
    QTest::addColumn<bool>("changeFile");  // else the SigningTime inside the signature file
    QTest::addColumn<int>("language");
    QTest::newRow("one byte of the signed file") << true << 0;
    QTest::newRow("the signing time in the signature file") << false << 0;
    QTest::newRow("one byte of the signed file, English") << true << 2;
    QTest::newRow("the signing time in the signature file, Russian") << false << 1;
  }

  // A signed file changed by one byte, or a changed signing time, is told as a change of the
  // signed data, naming what changed: the missing-files dialog does not come, and no code is
  // told as unknown. Printing answers before the run and after it why it does not print.
  void changedDocument() {
    QFETCH(bool, changeFile);
    QFETCH(int, language);
    frametest::UseLanguage(language);
    AddCrl("crl-intermediate.crl.der");
    const SignedFile signedFile = SignFileBeside(RandomTag("zmiana"));
    QVERIFY(!signedFile.signature.empty());
    if (changeFile) {
      frametest::WriteBytes(signedFile.document, "Umowa nr 6/2026\n");
    } else {
      QVERIFY(ChangeSigningYear(signedFile.signature));
    }
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signedFile.signature);
    CPropertyEasyVerify& page = *shown;
    auto* print = Child<QPushButton>(&page, kVerifyPrint);
    QVERIFY(print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    const std::shared_ptr<VerifyJob> job = page.CurrentJob();
    QVERIFY((job->flags.load() & verifyflag::kSignatureInvalid) != 0);
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QVERIFY2(summary.contains(Q(T(changeFile ? 12 : 13))), qPrintable(summary));
    if (changeFile) {
      QVERIFY2(summary.contains(QStringLiteral("umowa.txt")), qPrintable(summary));
    }
    QVERIFY2(!summary.contains(QStringLiteral("Unknown error code")), qPrintable(summary));
    QCOMPARE(Q(job->signatureErrorText), summary.split('\n')[2]);
    // Changed signed properties are told by what they hold, not by their Id.
    if (!changeFile) {
      QVERIFY2(summary.contains(Q(T(13)) + Q(SignedPropertiesText())), qPrintable(summary));
    }
    // The result line tells why in the program's words, naming the references' algorithm.
    QVERIFY(frametest::ReadFile(signedFile.signature).find("xmlenc#sha256") != std::string::npos);
    QCOMPARE(job->result.resultLines.size(), size_t{1});
    const QString line = Q(job->result.resultLines[0]);
    QVERIFY2(line.endsWith(QStringLiteral("(") + Q(DigestReasonText(u"SHA-256")) + QStringLiteral(")")), qPrintable(line));
    QVERIFY2(!line.contains(QStringLiteral("SHA-1")), qPrintable(line));
    // Never the engine's own Polish notes, whatever the screen's language.
    QVERIFY2(!line.contains(QStringLiteral("wartość")) && !line.contains(QStringLiteral("#")), qPrintable(line));
    QTest::mouseClick(print, Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(Q(asked[0].message.text), Q(T(26)));
    QCOMPARE(Q(asked[1].message.text), Q(T(27)));
    QCOMPARE(Q(asked[1].message.caption), Q(T(18)));
    page.close();
  }

  // A signed file that is not there is asked for once: the dialog answered without a new path
  // does not come again, and the failure is told in words: the file is named as not found, and
  // the signature is not told as invalid (nothing says it was changed).
  void missingFileAskedOnce() {
    AddCrl("crl-intermediate.crl.der");
    const SignedFile signedFile = SignFileBeside(RandomTag("brak"));
    QVERIFY(!signedFile.signature.empty());
    fs::remove(signedFile.document);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signedFile.signature);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(VerifyCountingFileQuestions(page, true), 1);
    const uint32_t flags = page.CurrentJob()->flags.load();
    QVERIFY((flags & verifyflag::kSignatureUnsettled) != 0);
    QVERIFY((flags & verifyflag::kSignatureInvalid) == 0);
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QVERIFY2(!summary.contains(QStringLiteral("Unknown error code")), qPrintable(summary));
    QVERIFY2(summary.startsWith(Q(T(58))), qPrintable(summary));
    QVERIFY2(!summary.contains(Q(T(60))), qPrintable(summary));
    QString notFound = Q(g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][9].text);
    notFound.chop(1);  // its full stop
    QVERIFY2(summary.contains(notFound + QStringLiteral(": ") + Q(U16(signedFile.document.filename()))),
             qPrintable(summary));
    page.close();
  }

  void nonAsciiFileNamedAsItself_data() {
    QTest::addColumn<bool>("removed");  // else changed
    QTest::newRow("changed") << false;
    QTest::newRow("not found") << true;
  }

  // A signed file named in Cyrillic, with a blank, is named as the user knows it, never by its
  // URI's escapes: in the verdict, the result line, the details list and the report.
  void nonAsciiFileNamedAsItself() {
    QFETCH(bool, removed);
    AddCrl("crl-intermediate.crl.der");
    const QString name = QStringLiteral("договор 1.txt");
    const SignedFile signedFile =
        SignFileBeside(RandomTag("nazwa"), name.toStdString(), "%d0%b4%d0%be%d0%b3%d0%be%d0%b2%d0%be%d1%80%201.txt");
    QVERIFY(!signedFile.signature.empty());
    QVERIFY(frametest::ReadFile(signedFile.signature).find("URI=\"%d0%b4") != std::string::npos);
    if (removed) {
      fs::remove(signedFile.document);
    } else {
      frametest::WriteBytes(signedFile.document, "Umowa nr 6/2026\n");
    }
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signedFile.signature);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(VerifyCountingFileQuestions(page, true), removed ? 1 : 0);
    // The engine names the file it could not read by its URI, escapes and all: still unsettled.
    QCOMPARE(page.CurrentJob()->flags.load() & (verifyflag::kSignatureInvalid | verifyflag::kSignatureUnsettled),
             removed ? uint32_t{verifyflag::kSignatureUnsettled} : uint32_t{verifyflag::kSignatureInvalid});
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QVERIFY2(summary.contains(name) && !summary.contains(QStringLiteral("%d0")), qPrintable(summary));
    const VerifyResult& result = page.CurrentJob()->result;
    QCOMPARE(result.resultLines.size(), size_t{1});
    QVERIFY2(Q(result.resultLines[0]).contains(name), qPrintable(Q(result.resultLines[0])));
    QVERIFY2(!Q(result.resultLines[0]).contains(QStringLiteral("%d0")), qPrintable(Q(result.resultLines[0])));
    const QString report = Q(VerificationReport::InCurrentLanguage().Build(result));
    QVERIFY2(report.contains(name) && !report.contains(QStringLiteral("%d0")), qPrintable(report));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(tree->topLevelItem(0)).center());
    auto* details = Child<CColorListBox>(&page, kVerifyDetails);
    QStringList lines;
    for (int i = 0; i < details->count(); ++i) {
      lines.push_back(details->item(i)->text());
    }
    // The signed files stand there by their paths: the one found (changed) as itself.
    const QString joined = lines.join('|');
    QVERIFY2(removed || joined.contains(QStringLiteral("/") + name), qPrintable(joined));
    QVERIFY2(!joined.contains(QStringLiteral("%d0")), qPrintable(joined));
    // Choosing any line, the signed files' heading and paths among them (when the file is
    // there), leaves the verdict in the result field.
    QVERIFY2(removed || lines.contains(Q(T(80))), qPrintable(joined));
    for (int row = 0; row < details->count(); ++row) {
      details->setCurrentRow(row);
      QCOMPARE(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText(), summary);
    }
    page.close();
  }

  // The report of the last run opens from the page's button; it saves itself as a PDF that
  // pdftotext reads back with the report's headings and verdict.
  void reportSavedAsPdf() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    auto* reportButton = Child<QPushButton>(&page, kVerifyReport);
    QVERIFY(reportButton->isVisible());
    QCOMPARE(reportButton->text(), Q(T(28)));
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    page.OnVerify();
    QVERIFY(!reportButton->isEnabled());
    QVERIFY(RunEnds(page));
    QVERIFY(reportButton->isEnabled());
    const fs::path pdf = m_work->path() / "raport weryfikacji.pdf";
    m_host->dialogs.AddFileAnswer(U16(pdf));
    bool saved = false;
    WhenShown<CDialogDesc>([&](CDialogDesc& report) {
      QTest::mouseClick(Child<QPushButton>(&report, kDialogDescSavePdf), Qt::LeftButton);
      saved = fs::exists(pdf);
      report.OnBnClickedOk();
    });
    QTest::mouseClick(reportButton, Qt::LeftButton);
    QVERIFY(saved);
    const kz4test::ProcessResult text = kz4test::RunProcess({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
    QCOMPARE(text.exitCode, 0);
    // Compatibility forms undone: pdftotext gives ligatures such as "ﬁ" as one character.
    const QString words = QString::fromStdString(text.out).normalized(QString::NormalizationForm_KC);
    QVERIFY2(words.contains(Q(g_pScreenTexts[ScreenTextKind::DialogDesc][7].text)), qPrintable(words));
    QVERIFY2(words.contains(Q(T(31))), qPrintable(words));
    // The kept report says what it is: its title, the verification date and the signature file.
    const QString title = Q(g_pScreenTexts[ScreenTextKind::MainWindow][2].text);
    QVERIFY2(words.contains(title), qPrintable(words));
    QVERIFY2(words.contains(Q(T(0)) + QStringLiteral(": ") +
                            Q(page.CurrentJob()->result.verificationDate)),
             qPrintable(words));
    QVERIFY2(words.contains(Q(U16(made->file.filename()))), qPrintable(words));
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(int(asked[0].kind), int(ScriptedDialogServices::Asked::Kind::SaveFile));
    QCOMPARE(Q(asked[0].file.defaultExtension), QStringLiteral("pdf"));
    // A name is offered: the signature file's, beside it, with the report's title.
    QString stem = Q(U16(made->file));
    stem.chop(QStringLiteral(".xades").size());
    QCOMPARE(Q(asked[0].file.initialName), stem + QStringLiteral(" - ") + title + QStringLiteral(".pdf"));
    // And the saving is confirmed, naming the file.
    QCOMPARE(int(asked[1].kind), int(ScriptedDialogServices::Asked::Kind::Message));
    QCOMPARE(Q(asked[1].message.text),
             Q(g_pScreenTexts[ScreenTextKind::DialogDesc][40].text).replace(QStringLiteral("%s"), Q(U16(pdf))));
    page.close();
  }

  void untrustedRoot_data() {
    QTest::addColumn<bool>("intermediateCrl");
    QTest::newRow("every revocation list at hand") << true;
    QTest::newRow("no list of the intermediate") << false;
  }

  // A signer whose chain ends in a root the user has only in the CA store is not settled, with
  // or without the revocation lists: the verdict names the root and the command that trusts it,
  // and no revocation list is asked for (none would settle a chain without a trusted root).
  void untrustedRoot() {
    QFETCH(bool, intermediateCrl);
    if (intermediateCrl) {
      AddCrl("crl-intermediate.crl.der");
    }
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    const auto root = kz4::certstore::CertContext::FromDer(ReadPki("root.der"));
    QVERIFY(root != nullptr);
    QCOMPARE(int(kz4::certstore::FolderStore::Open("ROOT")->DeleteCertificate(*root)), int(kz4::certstore::StoreResult::Ok));
    QCOMPARE(int(kz4::certstore::FolderStore::Open("CA")->AddCertificate(root, nullptr)), int(kz4::certstore::StoreResult::Ok));
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    bool crlAsked = false;
    const QPointer<QTimer> crlQuestion = WhenShown<CDialogGetCrl>([&](CDialogGetCrl& dialog) {
      crlAsked = true;
      dialog.OnBnClickedCancel();
    });
    const auto stopWatching = qScopeGuard([&] { delete crlQuestion.data(); });
    page.OnVerify();
    QVERIFY(RunEnds(page));
    QVERIFY(!crlAsked);
    const std::shared_ptr<VerifyJob> job = page.CurrentJob();
    QCOMPARE(job->flags.load() & (verifyflag::kSignerUnsettled | verifyflag::kSignerInvalid),
             uint32_t{verifyflag::kSignerUnsettled});
    MyCertificate named;
    QVERIFY(named.SetCertificate(root->Der()));
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QVERIFY2(summary.contains(Q(named.GetCertificateName())), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("korvandel-certs import-cert ROOT.crt --store ROOT")), qPrintable(summary));
    page.close();
  }

  // The loaded file turned into one that is no signature document after the tree was read: the
  // run on it ends in state 4 with text 67.
  void notReadableRun() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    frametest::WriteBytes(made->file, "<?xml version=\"1.0\"?><Faktura><Kwota>1</Kwota></Faktura>");
    page.OnVerify();
    QVERIFY(RunEnds(page));
    // Read before the run: no job runs over it, and the tree of the signatures before goes.
    QCOMPARE(page.CurrentJob()->stop.load(), kVerifyNoRun);
    QCOMPARE(Child<QTreeWidget>(&page, kVerifyTree)->topLevelItemCount(), 0);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
    QCOMPARE(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText(), Q(T(67)));
    QVERIFY(Child<QPushButton>(&page, kVerifyBrowseFile)->isEnabled());
    page.close();
  }

  void refusals_data() {
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("fileGone");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("icon");  // MessageIcon: what to do is told as information
    const int information = int(MessageIcon::Information);
    QTest::newRow("no file") << false << false << false << 7 << information;
    QTest::newRow("nothing ticked") << true << false << false << 10 << information;
    QTest::newRow("file gone") << true << true << true << 9 << int(MessageIcon::Warning);
  }

  // Pressing "Weryfikuj" without a file, without a ticked item or with the file gone says so
  // (caption 8), the file gone with its reason, and runs nothing.
  void refusals() {
    QFETCH(bool, withFile);
    QFETCH(bool, ticked);
    QFETCH(bool, fileGone);
    QFETCH(int, text);
    QFETCH(int, icon);
    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    if (withFile) {
      const std::optional<SignatureTree> made = WriteSignatureTree(false);
      QVERIFY(made.has_value());
      page.LoadSignatureFile(U16(made->file));
      Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
      if (fileGone) {
        fs::remove(made->file);
      }
    }
    page.OnVerify();
    QVERIFY(!page.WorkerRunning());
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    // The file gone: entry 9's first line and its reason line with the reason.
    const QString firstLine = Q(LineOfText(T(text), 0));
    QCOMPARE(Q(asked[0].message.text),
             !fileGone ? firstLine
                       : firstLine + QLatin1Char('\n') + Q(FormatTexts(LineOfText(T(9), 2), {SignatureFileMissing()})));
    QCOMPARE(Q(asked[0].message.caption), Q(T(8)));
    QCOMPARE(int(asked[0].message.icon), icon);
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QPushButton>(&page, kVerifyBrowseFile)->isEnabled());
    page.close();
  }

  // The page that goes away during a run stops and joins its worker.
  void pageGoneDuringRun() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::shared_ptr<VerifyJob> job;
    {
      std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
      CPropertyEasyVerify& page = *shown;
      Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
      page.OnVerify();
      job = page.CurrentJob();
      QVERIFY(page.WorkerRunning());
      page.close();
    }
    // Joined: the worker has ended and left the job to the test alone.
    QVERIFY(IsFinalVerifyState(job->state.load()));
    QCOMPARE(job.use_count(), 1L);
  }

  // A path typed into the signature file field loads on Enter, and on Tab out of the field; a
  // path that names no file, or a file without a signature, is answered, once.
  void typedFileLoads() {
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    const fs::path plain = m_work->WriteFile("notatka.xml", "<?xml version=\"1.0\"?><Notatka/>");
    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page, kz4test::kWaitDeadlineMs));
    auto* edit = Child<QLineEdit>(&page, kVerifyFile);
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    edit->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), kz4test::kWaitDeadlineMs);
    QTest::keyClicks(edit, Q(U16(made->file)));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});

    edit->clear();
    QTest::keyClicks(edit, Q(U16(m_work->path() / "brak.xades")));
    QTest::keyClick(edit, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(!edit->hasFocus(), kz4test::kWaitDeadlineMs);
    auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(LineOfText(T(9), 0)));
    edit->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), kz4test::kWaitDeadlineMs);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{1});

    // An XML document and a text file without a signature, typed or chosen, are told as files
    // that hold no signature.
    const fs::path text = m_work->WriteFile("notatka.txt", "Zwykła notatka, bez podpisu.\n");
    size_t count = 1;
    for (const fs::path& unsigned_ : {plain, text}) {
      edit->clear();
      QTest::keyClicks(edit, Q(U16(unsigned_)));
      QTest::keyClick(edit, Qt::Key_Return);
      m_host->dialogs.AddFileAnswer(U16(unsigned_));
      page.OnBnClickedButton7();
      asked = m_host->dialogs.AskedSoFar();
      count += 3;
      QCOMPARE(asked.size(), count);
      for (const size_t answer : {count - 3, count - 1}) {
        QCOMPARE(Q(asked[answer].message.text), Q(T(67)));
        QCOMPARE(Q(asked[answer].message.caption), Q(T(6)));
      }
    }
    page.close();
  }

  // The report button answers before any verification: it says that a signature must be
  // verified first, and opens no report.
  void reportBeforeVerification() {
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(made->file);
    CPropertyEasyVerify& page = *shown;
    auto* reportButton = Child<QPushButton>(&page, kVerifyReport);
    QVERIFY(reportButton->isEnabled());
    bool opened = false;
    const QPointer<QTimer> watch = WhenShown<CDialogDesc>([&](CDialogDesc& report) {
      opened = true;
      report.OnBnClickedOk();
    });
    const auto stopWatching = qScopeGuard([&] { delete watch.data(); });
    QTest::mouseClick(reportButton, Qt::LeftButton);
    QVERIFY(!opened);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(g_pScreenTexts[ScreenTextKind::DialogDesc][39].text));
    QCOMPARE(asked[0].message.icon, MessageIcon::Information);
    page.close();
  }

  // The choose button opens the signature chooser and loads the chosen file.
  void chooseFile() {
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    m_host->dialogs.AddFileAnswer(U16(made->file));
    QTest::mouseClick(Child<QPushButton>(&page, kVerifyBrowseFile), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].file.defaultExtension), QStringLiteral("xades"));
    QCOMPARE(Q(asked[0].file.filter), QStringLiteral("xades(*.xades)|*.xades|*.*|*.*|"));
    QCOMPARE(Child<QLineEdit>(&page, kVerifyFile)->text(), Q(U16(made->file)));
    QCOMPARE(Child<QTreeWidget>(&page, kVerifyTree)->topLevelItemCount(), 3);
    page.close();
  }

  // Language texts: label 1012, buttons 1000, 1001 and 1002; another language at the next
  // showing.
  void languageTexts() {
    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    QCOMPARE(Child<QLabel>(&page, kVerifyFileLabel)->text(), QStringLiteral("Plik z podpisem"));
    QCOMPARE(Child<QPushButton>(&page, kVerifyButton)->text(), QStringLiteral("Weryfikuj"));
    QCOMPARE(Child<QPushButton>(&page, kVerifyPrint)->text(), QStringLiteral("Wydruk podpisanego dokumentu"));
    QCOMPARE(Child<QPushButton>(&page, kVerifyReport)->text(), QStringLiteral("Raport weryfikacji..."));
    QVERIFY(Child<QPushButton>(&page, kVerifyReport)->isVisible());
    QCOMPARE(Child<QDateEdit>(&page, kVerifyDate)->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(Child<QTimeEdit>(&page, kVerifyTime)->displayFormat(), QStringLiteral("HH:mm:ss"));
    page.hide();
    frametest::UseLanguage(2);
    page.show();
    QCOMPARE(Child<QPushButton>(&page, kVerifyButton)->text(), QStringLiteral("Verify"));
    QCOMPARE(Child<QLabel>(&page, kVerifyFileLabel)->text(), QStringLiteral("Signature file"));
    QCOMPARE(Child<QPushButton>(&page, kVerifyReport)->text(), QStringLiteral("Verification report..."));
    // The label names the computer's zone, whichever it is.
    QVERIFY(Child<QLabel>(&page, kVerifyDateLabel)->text().startsWith(QStringLiteral("Signature verification date (local time, UTC")));
    QCOMPARE(Child<QPushButton>(&page, kVerifyNow)->text(), QStringLiteral("Insert current date"));
    page.close();
    frametest::UseLanguage(0);
  }

  // The words the page and its dialogs once kept in Polish follow the language: the date label
  // and button, the details' critical-extension lines, the missing-files dialog.
  void onceFixedTextsFollowTheLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("dateLabel");
    QTest::addColumn<QString>("nowButton");
    QTest::addColumn<QString>("noExtensions");
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<QString>("filesTitle");
    QTest::addColumn<QString>("filesText");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Polish") << 0 << "Data weryfikacji podpisu" << "Wstaw aktualna datę"
                            << "Certyfikat bez rozszerzeń krytycznych"
                            << "W certyfikacie są następujące rozszerzenia krytyczne:" << "Podpisane pliki"
                            << "Niektóre z podpisanych plików nie zostały odnalezione.\nWskaż brakujące pliki."
                            << "Anuluj";
    QTest::newRow("English") << 2 << "Signature verification date" << "Insert current date"
                             << "Certificate without critical extensions"
                             << "The certificate has these critical extensions:" << "Signed files"
                             << "Some of the signed files were not found.\nPoint to the missing files." << "Cancel";
    QTest::newRow("Russian") << 1 << "Дата проверки подписи" << "Вставить текущую дату"
                             << "Сертификат без критических расширений"
                             << "Сертификат содержит следующие критические расширения:" << "Подписанные файлы"
                             << "Некоторые подписанные файлы не найдены.\nУкажите недостающие файлы." << "Отмена";
  }
  void onceFixedTextsFollowTheLanguage() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    auto restore = qScopeGuard([] { frametest::UseLanguage(0); });
    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    QFETCH(QString, dateLabel);
    // Followed by the computer's zone, whichever it is.
    const QString label = Child<QLabel>(&page, kVerifyDateLabel)->text();
    QVERIFY2(label.startsWith(dateLabel + " (") && label.contains(QStringLiteral(", UTC")) && label.endsWith(')'),
             qPrintable(label));
    QTEST(Child<QPushButton>(&page, kVerifyNow)->text(), "nowButton");
    page.close();

    SignatureNode node;
    node.shortName = u"Jan Kowalski";
    const auto hasLine = [](const std::vector<DetailsLine>& lines, const QString& text) {
      return std::any_of(lines.begin(), lines.end(), [&](const DetailsLine& line) { return Q(line.text) == text; });
    };
    QFETCH(QString, noExtensions);
    QFETCH(QString, extensions);
    QVERIFY(hasLine(NodeDetailsLines(node), noExtensions));
    node.criticalExtensionCount = 1;
    node.criticalExtensionKinds = 0x1;
    const std::vector<DetailsLine> withExtension = NodeDetailsLines(node);
    QVERIFY(hasLine(withExtension, extensions));
    QVERIFY(hasLine(withExtension, QStringLiteral("keyUsage")));

    CDialogLinkCrl files;
    files.m_names = {u"umowa.pdf"};
    files.m_paths = {u""};
    files.open();
    QTEST(files.windowTitle(), "filesTitle");
    QTEST(Child<QLabel>(&files, kLinkCrlText)->text(), "filesText");
    QTEST(Child<QPushButton>(&files, kLinkCrlCancel)->text(), "cancel");
    files.reject();
  }

  // The program's registry puts the page in the verification section; started with a signature
  // file (mode 6) the window shows it loaded and nothing verified.
  void programStartsWithSignatureFile() {
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    PageRegistry pages;
    RegisterProgramPages(pages);
    RegisterVerificationPages(pages);
    CKorvandelDlg window(m_host->app, pages, U16(made->file), 6);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kz4test::kWaitDeadlineMs));
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentPageId(), kPageEasyVerify, kz4test::kWaitDeadlineMs);
    auto* page = dynamic_cast<CPropertyEasyVerify*>(window.PageById(kPageEasyVerify));
    QVERIFY(page != nullptr);
    QVERIFY(page->isVisible());
    QCOMPARE(Child<QLineEdit>(page, kVerifyFile)->text(), Q(U16(made->file)));
    QCOMPARE(Child<QTreeWidget>(page, kVerifyTree)->topLevelItemCount(), 3);
    QVERIFY(!page->WorkerRunning());
    for (const SignatureNode& node : page->Nodes()) {
      QCOMPARE(node.flags, 0);
      QCOMPARE(node.resultLines, std::vector<std::u16string>{T(52)});
    }
    QVERIFY(Child<QPlainTextEdit>(page, kVerifySummary)->toPlainText().isEmpty());
    window.close();
  }

  void laterFormArchiveStamp_data() {
    QTest::addColumn<bool>("timeStamp");
    QTest::addColumn<bool>("laterFormBefore");  // a 1.4.1 ArchiveTimeStamp after the values
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("laterFormAfter");   // one after the engine's, then a CRL
    QTest::addColumn<int>("stamps");            // the stamps the page judges
    QTest::newRow("1.4.1 stamp before the archive stamp") << true << true << true << false << 2;
    QTest::newRow("archive stamp alone") << true << false << true << false << 2;
    QTest::newRow("1.4.1 stamp, not archived") << true << true << false << false << 1;
    QTest::newRow("1.4.1 stamp without a time stamp") << false << true << false << false << 0;
    QTest::newRow("1.4.1 stamp after the archive stamp, a CRL after it") << true << false << true << true << 2;
  }

  // A signature holding a XAdES 1.4.1 ArchiveTimeStamp, which the engine does not judge, as
  // another producer writes it: the page judges the signature time stamp and the engine's 1.3.2
  // archive stamp (they hold, the verdict stays valid) and tells the 1.4.1 stamp as not judged in
  // the summary, the node's lines and the report; without one there is no such line. A 1.4.1
  // stamp after the engine's covers nothing: a CRL after it stands after the newest archive
  // stamp that holds.
  void laterFormArchiveStamp() {
    QFETCH(bool, timeStamp);
    QFETCH(bool, laterFormBefore);
    QFETCH(bool, archive);
    QFETCH(bool, laterFormAfter);
    QFETCH(int, stamps);
    AddCrl("crl-intermediate.crl.der");
    const std::optional<fs::path> file =
        WriteSignature({timeStamp, laterFormBefore, archive, laterFormAfter, laterFormAfter});
    QVERIFY(file.has_value());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(*file);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    page.OnVerify();
    QVERIFY(RunEnds(page));
    const VerifyResult& result = page.CurrentJob()->result;
    // The XAdES 1.3.2 schema's strict wildcard finds no declaration of a 1.4.1 element: the schema
    // line may fail, every verdict holds.
    QCOMPARE(result.flagsCopy & ~verifyflag::kSchemaFailed, 0u);
    QCOMPARE(result.stampVerdict, std::vector<std::u16string>(static_cast<size_t>(stamps), StampVerdict(0)));
    QCOMPARE(result.stampTime.size(), static_cast<size_t>(stamps));
    std::vector<std::u16string> notes;
    if (laterFormBefore || laterFormAfter) {
      notes.push_back(LaterFormArchiveStampText());
    }
    if (laterFormAfter) {
      notes.push_back(ValuesAfterArchiveStampText());
    }
    QCOMPARE(result.Notes(), notes);
    const VerifySummary expected = SummarizeVerification(result.flagsCopy, u"", u"", notes);
    QVERIFY(expected.printable);
    QVERIFY(std::find(expected.lines.begin(), expected.lines.end(), T(57)) != expected.lines.end());
    QCOMPARE(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText(), Q(expected.text));
    QCOMPARE(page.Nodes()[0].resultLines, expected.lines);
    const QString report = ReportText(page);
    QCOMPARE(report.contains(Q(LaterFormArchiveStampText())), !notes.empty());
    for (const std::u16string& time : result.stampTime) {
      QVERIFY(!time.empty());
      QVERIFY(report.contains(Q(time)));
    }
    page.close();
  }

  // The program's usual signature, beside the file it signs, archived over that file: the page
  // finds the file as for the signature and both stamps hold; the file changed afterwards is told
  // as changed, and the archive stamp no longer holds.
  void archivedSignatureBesideItsFile() {
    AddCrl("crl-intermediate.crl.der");
    SignatureStages stages;
    stages.beside = true;
    const std::optional<fs::path> file = WriteSignature(stages);
    QVERIFY(file.has_value());
    const auto verified = [&] {
      std::unique_ptr<CPropertyEasyVerify> page = LoadedPage(*file);
      Child<QTreeWidget>(page.get(), kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
      page->OnVerify();
      const bool ended = RunEnds(*page);
      VerifyResult result = ended ? page->CurrentJob()->result : VerifyResult{};
      page->close();
      return result;
    };
    const VerifyResult held = verified();
    QCOMPARE(held.flagsCopy & ~verifyflag::kSchemaFailed, 0u);
    QCOMPARE(held.stampVerdict, std::vector<std::u16string>(2, StampVerdict(0)));
    QCOMPARE(held.stampNote, std::vector<std::u16string>(2));
    frametest::WriteBytes(file->parent_path() / "umowa.txt", "Umowa nr 6/2026\n");
    const VerifyResult changed = verified();
    QVERIFY((changed.flagsCopy & verifyflag::kSignatureInvalid) != 0);
    // The signature time stamp still covers the signature value; the archive stamp is not over
    // what it now finds.
    QCOMPARE(changed.stampNote, (std::vector<std::u16string>{u"", StampNote(-5)}));
  }

  void archivedSignatureBesideAReplacedFile_data() {
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("notFound");  // else changed
    QTest::newRow("removed") << "removed" << true;
    QTest::newRow("one byte changed") << "byte" << false;
    QTest::newRow("truncated") << "truncated" << false;
    QTest::newRow("symbolic link to a genuine copy outside the folder") << "link-out" << true;
    QTest::newRow("symbolic link to a changed copy inside the folder") << "link-in" << false;
    QTest::newRow("FIFO") << "fifo" << true;
    QTest::newRow("directory") << "directory" << true;
  }

  // An archived signature beside its signed file, the file replaced by an outsider: never
  // verified positively, the archive stamp never told as holding, the tree never marks it valid
  // and the document is not printed. A file not found leaves the signature unsettled, as without
  // the archive stamp, which cannot be checked without it: nothing says the signature was changed.
  void archivedSignatureBesideAReplacedFile() {
    QFETCH(QString, replacement);
    QFETCH(bool, notFound);
    AddCrl("crl-intermediate.crl.der");
    SignatureStages stages;
    stages.beside = true;
    const std::optional<fs::path> file = WriteSignature(stages);
    QVERIFY(file.has_value());
    const fs::path signed_ = file->parent_path() / "umowa.txt";
    const std::string genuine = frametest::ReadFile(signed_);
    fs::remove(signed_);
    if (replacement == "byte") {
      frametest::WriteBytes(signed_, "Umowa nr 6/2026\n");
    } else if (replacement == "truncated") {
      frametest::WriteBytes(signed_, genuine.substr(0, genuine.size() - 1));
    } else if (replacement == "link-out") {
      const fs::path outside = m_work->path() / (RandomTag("poza") + ".txt");
      frametest::WriteBytes(outside, genuine);
      fs::create_symlink(outside, signed_);
    } else if (replacement == "link-in") {
      frametest::WriteBytes(file->parent_path() / "kopia.txt", "Umowa nr 6/2026\n");
      fs::create_symlink("kopia.txt", signed_);
    } else if (replacement == "fifo") {
      QCOMPARE(::mkfifo(signed_.c_str(), 0600), 0);
    } else if (replacement == "directory") {
      fs::create_directory(signed_);
    }
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(*file);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QVERIFY(VerifyCountingFileQuestions(page, true) >= 0);
    const VerifyResult& result = page.CurrentJob()->result;
    QCOMPARE(result.flagsCopy & (verifyflag::kSignatureInvalid | verifyflag::kSignatureUnsettled),
             notFound ? uint32_t{verifyflag::kSignatureUnsettled} : uint32_t{verifyflag::kSignatureInvalid});
    QVERIFY(!page.Nodes()[0].verifiedValid);
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QVERIFY2(!summary.startsWith(Q(T(57))), qPrintable(summary));
    QVERIFY2(!summary.contains(Q(T(61))), qPrintable(summary));
    QCOMPARE(result.stampVerdict.size(), size_t{2});
    QCOMPARE(result.stampNote.size(), size_t{2});
    QVERIFY(result.stampNote[1] != std::u16string());
    QTest::mouseClick(Child<QPushButton>(&page, kVerifyPrint), Qt::LeftButton);
    QCOMPARE(Q(m_host->dialogs.AskedSoFar().back().message.text), Q(T(27)));
    page.close();
  }

  void missingAndChangedFilesBeside_data() {
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<int>("language");
    QTest::newRow("the first removed, the second changed") << "aneks.txt" << "umowa.txt" << 0;
    QTest::newRow("the first changed, the second removed") << "umowa.txt" << "aneks.txt" << 0;
    QTest::newRow("the first removed, the second changed, English") << "aneks.txt" << "umowa.txt" << 2;
    QTest::newRow("the first removed, the signing time changed") << "aneks.txt" << "" << 0;
  }

  // A signature over two files beside it, one removed and the other changed, in either order,
  // or one removed and the signing time changed: the signature is invalid, as for the change
  // alone, and both are told, the change as such and the file as not found, each named, in the
  // summary, the node's lines and the report alike.
  void missingAndChangedFilesBeside() {
    QFETCH(QString, missing);
    QFETCH(QString, changed);
    QFETCH(int, language);
    frametest::UseLanguage(language);
    AddCrl("crl-intermediate.crl.der");
    const fs::path signature = SignTwoFilesBeside(RandomTag("dwa"));
    QVERIFY(!signature.empty());
    fs::remove(signature.parent_path() / missing.toStdString());
    if (changed.isEmpty()) {
      QVERIFY(ChangeSigningYear(signature));
    } else {
      frametest::WriteBytes(signature.parent_path() / changed.toStdString(), "Zmieniony\n");
    }
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signature);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(VerifyCountingFileQuestions(page, true), 1);
    const std::shared_ptr<VerifyJob> job = page.CurrentJob();
    const uint32_t flags = job->flags.load();
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QCOMPARE(flags & (verifyflag::kSignatureInvalid | verifyflag::kSignatureUnsettled),
             uint32_t{verifyflag::kSignatureInvalid});
    QVERIFY(!page.Nodes()[0].verifiedValid);
    QVERIFY2(summary.startsWith(Q(T(59)) + '\n' + Q(T(60))), qPrintable(summary));
    const QString changedLine = changed.isEmpty() ? Q(T(13)) + Q(SignedPropertiesText()) : Q(T(12)) + changed;
    QString notFound = Q(g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][9].text);
    notFound.chop(1);  // its full stop
    const QString missingLine = notFound + QStringLiteral(": ") + missing;
    QVERIFY2(summary.contains(changedLine) && summary.contains('\n' + missingLine + '\n'), qPrintable(summary));
    QVERIFY2(!summary.contains(Q(T(61))), qPrintable(summary));
    // The node keeps each as a line of its own; the report tells both in the one signature's
    // result, the change with its reason.
    const std::vector<std::u16string>& lines = page.Nodes()[0].resultLines;
    QVERIFY(std::find(lines.begin(), lines.end(), ToU16(missingLine)) != lines.end());
    QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
      return Q(line).startsWith(changedLine);
    }));
    const VerifyResult& result = job->result;
    QCOMPARE(result.resultLines.size(), size_t{1});
    const QStringList resultParts = Q(result.resultLines[0]).split('\n');
    QCOMPARE(resultParts.size(), 2);
    QVERIFY2(resultParts[0].startsWith(changedLine), qPrintable(resultParts[0]));
    QVERIFY2(resultParts[0].endsWith(Q(DigestReasonText(u"SHA-256")) + QStringLiteral(")")), qPrintable(resultParts[0]));
    QCOMPARE(resultParts[1], missingLine);
    const QString report = ReportText(page);
    QVERIFY2(report.contains(changedLine), qPrintable(report));
    QVERIFY2(report.contains(QRegularExpression(QStringLiteral("\n\\s*") + QRegularExpression::escape(missingLine))),
             qPrintable(report));
    // The file not pointed to in the question is listed by its name alone.
    QVERIFY2(!report.contains(QStringLiteral("file:///")), qPrintable(report));
    // One signature: no heading of a further one (the report window's entry 11).
    QVERIFY2(!report.contains(Q(g_pScreenTexts[ScreenTextKind::DialogDesc][11].text)), qPrintable(report));
    page.close();
  }

  void missingFileAndBrokenReference_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("the signed properties' Id changed") << "renamed";
    QTest::newRow("the signed properties repeated") << "repeated";
  }

  // A signature over two files beside it, the first removed and its signed properties edited so
  // that their reference no longer finds them once: the engine refuses the reference with the
  // code a file it cannot read also has, but the refusal is not the file's. The signature is
  // invalid, not unsettled, and the file not found is still named.
  void missingFileAndBrokenReference() {
    QFETCH(QString, edit);
    frametest::UseLanguage(0);
    AddCrl("crl-intermediate.crl.der");
    const fs::path signature = SignTwoFilesBeside(RandomTag("dwa"));
    QVERIFY(!signature.empty());
    fs::remove(signature.parent_path() / "aneks.txt");
    QVERIFY(EditSignedProperties(signature, edit.toStdString()));
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signature);
    CPropertyEasyVerify& page = *shown;
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(VerifyCountingFileQuestions(page, true), 1);
    const std::shared_ptr<VerifyJob> job = page.CurrentJob();
    const QString summary = Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText();
    QCOMPARE(job->flags.load() & (verifyflag::kSignatureInvalid | verifyflag::kSignatureUnsettled),
             uint32_t{verifyflag::kSignatureInvalid});
    QVERIFY(!page.Nodes()[0].verifiedValid);
    QString notFound = Q(g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][9].text);
    notFound.chop(1);  // its full stop
    QVERIFY2(summary.contains(notFound + QStringLiteral(": aneks.txt")), qPrintable(summary));
    QVERIFY2(!summary.contains(Q(T(61))), qPrintable(summary));
    page.close();
  }

  void everyVerificationReasonHasWordsOfItsOwn_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 2;
    QTest::newRow("Russian") << 1;
  }

  // Every code with which the engine refuses a signature or a file it verifies is told in the
  // program's own words for it, not in the general ones for a failure without words.
  void everyVerificationReasonHasWordsOfItsOwn() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    const std::u16string general = EngineReasonText(0x20000099);
    QVERIFY(!general.empty());
    for (const uint32_t code :
         {KZ4ER_XADES_NOT_FOUND, KZ4ER_XADES_INCORRECT, KZ4ER_XADES_READ_FAILED, KZ4ER_XADES_PARSE_FAILED,
          KZ4ER_XADES_CONTENT_OUTSIDE_ROOT, KZ4ER_XADES_DOCUMENT_UNREAD, KZ4ER_XADES_NO_REFERENCE,
          KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER, KZ4ER_XADES_BAD_REFERENCE, KZ4ER_XADES_BAD_SIGNATURE_VALUE,
          KZ4ER_XADES_DIGEST_DIFFERS, KZ4ER_XADES_OTHER_SIGNER, KZ4ER_XADES_NO_SIGNER_CERTIFICATE,
          KZ4ER_XADES_UNSUPPORTED_ALGORITHM, KZ4ER_XADES_MANIFEST_REFERENCE}) {
      const std::u16string text = EngineReasonText(code);
      QVERIFY2(!text.empty() && text != general, qPrintable(QString::number(code, 16)));
    }
    // The two refusals that name what the signature lacks or where it stands have words apart.
    QVERIFY(EngineReasonText(KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER) != EngineReasonText(KZ4ER_XADES_NO_SIGNER_CERTIFICATE));
  }

  void refusedSignatureNamesItsReason_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("reason");  // empty: no signature, the file is told as such
    const QString noCertificate = QStringLiteral("The signature does not hold the signer's certificate to check its value with.");
    const QString belowContainer = QStringLiteral(
        "The signature stands below a container element: verification reads only a signature that is the "
        "document element or one of its children.");
    QTest::newRow("KeyInfo without a certificate") << "no-certificate" << 2 << noCertificate;
    QTest::newRow("below a container element") << "below-container" << 2 << belowContainer;
    QTest::newRow("KeyInfo without a certificate, Russian")
        << "no-certificate" << 1
        << QStringLiteral("Подпись не содержит сертификата подписавшего, которым можно проверить её значение.");
    QTest::newRow("below a container element, Russian")
        << "below-container" << 1
        << QStringLiteral("Подпись находится ниже элемента-контейнера: проверяется только подпись, которая является "
                          "корневым элементом документа или его дочерним элементом.");
    QTest::newRow("no signature at all") << "no-signature" << 2 << QString();
  }

  // A file whose signature the engine refuses before checking it is told by the engine's reason
  // in the screen's language, never as a file without a signature: typed into the field (which
  // then names the file loaded before again, whose findings stay), chosen, and verified on a tree
  // of the file loaded before that turned into it on disk. A file that holds no signature is
  // still told as such.
  void refusedSignatureNamesItsReason() {
    QFETCH(QString, edit);
    QFETCH(int, language);
    QFETCH(QString, reason);
    frametest::UseLanguage(language);
    AddCrl("crl-intermediate.crl.der");
    const SignedFile signedFile = SignFileBeside(RandomTag("odmowa"));
    QVERIFY(!signedFile.signature.empty());
    const fs::path refused = RefusedCopy(signedFile.signature, edit.toStdString());
    QVERIFY(!refused.empty());
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(signedFile.signature);
    CPropertyEasyVerify& page = *shown;
    auto* summary = Child<QPlainTextEdit>(&page, kVerifySummary);
    // Typed into the field: the answer is the reason, under the verification error's caption.
    auto* field = Child<QLineEdit>(&page, kVerifyFile);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, Q(U16(refused)));
    QTest::keyClick(field, Qt::Key_Return);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), reason.isEmpty() ? Q(T(67)) : reason);
    QCOMPARE(Q(asked[0].message.caption), Q(T(6)));
    QCOMPARE(asked[0].message.icon, MessageIcon::Error);
    QCOMPARE(summary->toPlainText(), QString());
    QCOMPARE(field->text(), Q(U16(signedFile.signature)));
    // Verified on the tree of the file loaded before, which turned into the refused one since:
    // read again before the run, it is told with the reason, and the tree before goes.
    const std::string original = frametest::ReadFile(signedFile.signature);
    frametest::WriteBytes(signedFile.signature, frametest::ReadFile(refused));
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    page.OnVerify();
    QVERIFY(RunEnds(page));
    QCOMPARE(page.CurrentJob()->stop.load(), kVerifyNoRun);
    QCOMPARE(Child<QTreeWidget>(&page, kVerifyTree)->topLevelItemCount(), 0);
    QCOMPARE(summary->toPlainText(), reason.isEmpty() ? Q(T(67)) : reason);
    // A signature file loaded next takes the reason and the summary of the run on the file before
    // away; the refused one, loaded as the chooser and the command line load it, leaves the page
    // as it is.
    frametest::WriteBytes(signedFile.signature, original);
    QVERIFY(page.LoadSignatureFile(U16(signedFile.signature)));
    QCOMPARE(summary->toPlainText(), QString());
    QVERIFY(!page.LoadSignatureFile(U16(refused)));
    QCOMPARE(summary->toPlainText(), QString());
    QCOMPARE(field->text(), Q(U16(signedFile.signature)));
    page.close();
  }

  // ---- Pictures ----

  // The page and its report after verifying a signature whose validation data was added to after
  // its archive time stamp: the summary's last line and the report's last row say that the stamp
  // does not protect it, in Polish, English and Russian.
  void screenshotValuesAfterArchive() {
    PictureNote({.crlAfterArchive = true}, ValuesAfterArchiveStampText, "verification-values-after-archive");
  }

  // The same after verifying a signature with a XAdES 1.4.1 archive stamp before the engine's:
  // the line says that the 1.4.1 stamp was not judged.
  void screenshotLaterFormArchiveStamp() {
    PictureNote({.laterFormBefore = true}, LaterFormArchiveStampText, "verification-later-form-stamp");
  }

  // In Polish, English and Russian: the page and its report after verifying a signature over two
  // files, one removed and the other changed; the page after loading a signature without the
  // signer's certificate and one below a container element, and the answer to either typed in.
  void screenshotRefusalsAndChanges() {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    const fs::path twoFiles = SignTwoFilesBeside(RandomTag("dwa"));
    QVERIFY(!twoFiles.empty());
    fs::remove(twoFiles.parent_path() / "aneks.txt");
    frametest::WriteBytes(twoFiles.parent_path() / "umowa.txt", "Zmieniony\n");
    const SignedFile signedFile = SignFileBeside(RandomTag("odmowa"));
    QVERIFY(!signedFile.signature.empty());
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      const auto picture = [&, suffix = suffix](QWidget& widget, const char* stem) {
        return widget.grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix)));
      };
      CPropertyEasyVerify page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      page.LoadSignatureFile(U16(twoFiles));
      auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
      tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      QCOMPARE(VerifyCountingFileQuestions(page, true), 1);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                        tree->visualItemRect(tree->topLevelItem(0)).center());
      auto* summary = Child<QPlainTextEdit>(&page, kVerifySummary);
      QTRY_VERIFY_WITH_TIMEOUT(summary->verticalScrollBar()->isVisible(), kz4test::kWaitDeadlineMs);
      QVERIFY(picture(page, "verification-page-missing-and-changed"));
      CDialogDesc report(&page);
      QVERIFY(ReportShown(report, {&page.CurrentJob()->result}));
      QVERIFY(picture(report, "verification-report-missing-and-changed"));
      report.reject();
      page.close();
      for (const char* edit : {"no-certificate", "below-container"}) {
        const fs::path refused = RefusedCopy(signedFile.signature, edit);
        QVERIFY(!refused.empty());
        CPropertyEasyVerify refusedPage(*m_host, nullptr);
        refusedPage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&refusedPage, kz4test::kWaitDeadlineMs));
        QVERIFY(!refusedPage.LoadSignatureFile(U16(refused)));
        // The reason goes to the user in a box; the page keeps no file.
        const QString reason = Q(refusedPage.LoadRefusal());
        QVERIFY(!reason.isEmpty());
        QVERIFY(picture(refusedPage, (std::string("verification-page-") + edit).c_str()));
        refusedPage.close();
        QMessageBox answer(QMessageBox::NoIcon, Q(T(6)), reason, QMessageBox::Ok);
        answer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&answer, kz4test::kWaitDeadlineMs));
        QVERIFY(picture(answer, (std::string("verification-typed-") + edit).c_str()));
        answer.close();
      }
    }
    frametest::UseLanguage(0);
  }

  // The page after verifying two signatures, and both question dialogs, in Polish, English and
  // Russian.
  void screenshot() {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    const std::optional<SignatureTree> made = WriteSignatureTree(true);
    QVERIFY(made.has_value());
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      CPropertyEasyVerify page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      page.LoadSignatureFile(U16(made->file));
      auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
      tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      tree->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
      page.OnVerify();
      QVERIFY(RunEnds(page));
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                        tree->visualItemRect(tree->topLevelItem(0)).center());
      for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
          QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->objectName() + ": " + button->text()));
        }
      }
      QVERIFY(page.grab().save(QStringLiteral("%1/verification-page-%2.png").arg(folder, QLatin1String(suffix))));
      // The countersignature's details, naming the signature it countersigns.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                        tree->visualItemRect(tree->topLevelItem(1)->child(0)).center() + QPoint(20, 0));
      QVERIFY(page.grab().save(
          QStringLiteral("%1/verification-page-countersignature-%2.png").arg(folder, QLatin1String(suffix))));

      // The report of the run (both signatures verified), opened from the page, with its print
      // and PDF buttons.
      CDialogDesc report(&page);
      QCOMPARE(page.RunFindings().size(), size_t{2});
      QVERIFY(ReportShown(report, page.RunFindings()));
      for (const char* name : {kDialogDescPrint, kDialogDescSavePdf, kDialogDescClose}) {
        auto* button = Child<QPushButton>(&report, name);
        QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
      }
      QVERIFY(report.grab().save(QStringLiteral("%1/verification-report-%2.png").arg(folder, QLatin1String(suffix))));
      report.reject();
      page.close();

      // A signed file changed after signing, and printing's answer after that run.
      const SignedFile changed = SignFileBeside(RandomTag("zmieniony"));
      QVERIFY(!changed.signature.empty());
      frametest::WriteBytes(changed.document, "Umowa nr 6/2026\n");
      CPropertyEasyVerify changedPage(*m_host, nullptr);
      changedPage.show();
      QVERIFY(QTest::qWaitForWindowExposed(&changedPage, kz4test::kWaitDeadlineMs));
      changedPage.LoadSignatureFile(U16(changed.signature));
      auto* changedTree = Child<QTreeWidget>(&changedPage, kVerifyTree);
      changedTree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      changedPage.OnVerify();
      QVERIFY(RunEnds(changedPage));
      QTest::mouseClick(changedTree->viewport(), Qt::LeftButton, Qt::NoModifier,
                        changedTree->visualItemRect(changedTree->topLevelItem(0)).center());
      QVERIFY(changedPage.grab().save(
          QStringLiteral("%1/verification-page-changed-%2.png").arg(folder, QLatin1String(suffix))));
      changedPage.close();

      // A signed file named in Cyrillic that cannot be found: told as not found, by its name.
      const SignedFile missing = SignFileBeside(RandomTag("brak"), "договор 1.txt",
                                                "%d0%b4%d0%be%d0%b3%d0%be%d0%b2%d0%be%d1%80%201.txt");
      QVERIFY(!missing.signature.empty());
      fs::remove(missing.document);
      CPropertyEasyVerify missingPage(*m_host, nullptr);
      missingPage.show();
      QVERIFY(QTest::qWaitForWindowExposed(&missingPage, kz4test::kWaitDeadlineMs));
      missingPage.LoadSignatureFile(U16(missing.signature));
      auto* missingTree = Child<QTreeWidget>(&missingPage, kVerifyTree);
      missingTree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      QCOMPARE(VerifyCountingFileQuestions(missingPage, false), 1);
      QTest::mouseClick(missingTree->viewport(), Qt::LeftButton, Qt::NoModifier,
                        missingTree->visualItemRect(missingTree->topLevelItem(0)).center());
      QVERIFY(missingPage.grab().save(
          QStringLiteral("%1/verification-page-missing-%2.png").arg(folder, QLatin1String(suffix))));
      CDialogDesc missingReport(&missingPage);
      QVERIFY(ReportShown(missingReport, {&missingPage.CurrentJob()->result}));
      QVERIFY(missingReport.grab().save(
          QStringLiteral("%1/verification-report-missing-%2.png").arg(folder, QLatin1String(suffix))));
      missingReport.reject();
      missingPage.close();
      for (const auto& [entry, name] : {std::pair{26, "not-verified"}, std::pair{27, "failed"}}) {
        QMessageBox refusal(QMessageBox::Information, Q(T(18)), Q(T(entry)), QMessageBox::Ok);
        refusal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&refusal, kz4test::kWaitDeadlineMs));
        QVERIFY(refusal.grab().save(
            QStringLiteral("%1/verification-print-%2-%3.png").arg(folder, QLatin1String(name), QLatin1String(suffix))));
        refusal.close();
      }

      CDialogGetCrl question;
      MyCertificate signer;
      QVERIFY(signer.SetCertificate(m_fixture->Der("signer")));
      question.m_strMessage = T(54) + signer.GetShortCertificateName() + T(55);
      question.m_strAddress = u"http://crl.example.pl/intermediate.crl";
      question.open();
      QVERIFY(QTest::qWaitForWindowExposed(&question, kz4test::kWaitDeadlineMs));
      QVERIFY(question.grab().save(QStringLiteral("%1/verification-crl-question-%2.png").arg(folder, QLatin1String(suffix))));
      question.reject();
      // The same question about a level above the signer whose issuer's list is missing.
      MyCertificate intermediate;
      QVERIFY(intermediate.SetCertificate(ReadPki("intermediate.der")));
      question.m_strMessage = T(54) + intermediate.GetShortCertificateName() + T(55);
      question.m_strAddress.clear();
      question.open();
      QVERIFY(QTest::qWaitForWindowExposed(&question, kz4test::kWaitDeadlineMs));
      QVERIFY(question.grab().save(
          QStringLiteral("%1/verification-crl-question-upper-%2.png").arg(folder, QLatin1String(suffix))));
      question.reject();

      CDialogLinkCrl files;
      files.m_names = {u"umowa nr 5.pdf", u"aneks.docx"};
      files.m_paths = {u"/home/jan/Dokumenty/umowa nr 5.pdf", u""};
      files.open();
      QVERIFY(QTest::qWaitForWindowExposed(&files, kz4test::kWaitDeadlineMs));
      QVERIFY(files.grab().save(QStringLiteral("%1/verification-missing-files-%2.png").arg(folder, QLatin1String(suffix))));
      files.reject();
    }
    frametest::UseLanguage(0);
  }

  // ---- Chain verdicts ----

  // A signer whose certificate an end entity of the user's "CA" store issued (xmlsec1 signed
  // with it): not valid, the page and the report naming that issuer as one that may not issue
  // certificates, as `openssl verify` refuses the path; the signature value holds.
  void issuerThatMayNotIssue() {
    const fs::path signature = EndEntitySignature(RandomTag("koniec"));
    QVERIFY(!signature.empty());
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedAlone(signature);
    QVERIFY(page != nullptr);
    const std::u16string sentence = IssuerMayNotIssueText();
    QCOMPARE(page->CurrentJob()->result.certificateStatus, TextList{sentence});
    const QString summary = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
    QCOMPARE(summary, QStringList({Q(T(59)), Q(T(61)), Q(T(62)), Q(sentence)}).join('\n'));
    QVERIFY(ReportText(*page).contains(Q(sentence)));
    // Kept in every language, for a switch of the window's language after the run.
    QCOMPARE(Q(page->CurrentJob()->texts.InLanguage(sentence, 2)),
             QStringLiteral("Not valid: the certificate of Koniec Łańcucha may not issue certificates."));
    page->close();

    const fs::path folder = signature.parent_path();
    const kz4test::ProcessResult openssl = kz4test::RunProcess(
        {"openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile", (m_fixture->Pki() / "root.crt").string(),
         "-untrusted", (m_fixture->Pki() / "intermediate.crt").string(), "-untrusted",
         (folder / "koniec.pem").string(), (folder / "pod-koncem.pem").string()});
    QVERIFY(openssl.exitCode != 0);
    QVERIFY2((openssl.out + openssl.err).find("invalid CA certificate") != std::string::npos, openssl.err.c_str());
  }

  // The same file verified again on the page once the end entity that issued its signer has left
  // the user's "CA" store: the new run tells its own reason, naming no issuer of the run before.
  void reverifiedWithoutTheRefusedIssuerNamesNone() {
    const fs::path signature = EndEntitySignature(RandomTag("ponownie"));
    QVERIFY(!signature.empty());
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedAlone(signature);
    QVERIFY(page != nullptr);
    QCOMPARE(page->CurrentJob()->result.certificateStatus, TextList{IssuerMayNotIssueText()});
    auto ca = kz4::certstore::FolderStore::Open("CA");
    QVERIFY(ca != nullptr);
    const auto endEntity = kz4::certstore::CertContext::FromDer(
        frametest::Bytes(frametest::ReadFile(signature.parent_path() / "koniec.der")));
    ca->DeleteCertificate(*endEntity);
    page->OnVerify();
    QVERIFY(RunEnds(*page));
    const TextList status = page->CurrentJob()->result.certificateStatus;
    QCOMPARE(status.size(), size_t{1});
    QVERIFY2(status.front() != IssuerMayNotIssueText() && status.front().find(u"Koniec") == std::u16string::npos,
             qPrintable(Q(status.front())));
    QVERIFY(!Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText().contains(QStringLiteral("Koniec")));
    page->close();
  }

  // A signer whose issuer is a proper CA issued by a CA without keyCertSign, both in the user's
  // "CA" store and no CRL of the lower one at hand: not valid, the upper one named, without a
  // question for a list that could not make the path valid; `openssl verify` refuses it there.
  void issuerHigherUpThatMayNotIssue() {
    const fs::path folder = m_work->path() / RandomTag("wyzej");
    fs::create_directories(folder);
    const verifypagetest::CaChain chain = verifypagetest::IssueUnderRefusedCa(m_fixture->Pki(), folder);
    QVERIFY(chain.made);
    auto ca = kz4::certstore::FolderStore::Open("CA");
    QVERIFY(ca != nullptr);
    for (const fs::path& der : chain.casDer) {
      QCOMPARE(ca->AddCertificate(kz4::certstore::CertContext::FromDer(frametest::Bytes(frametest::ReadFile(der))),
                                  nullptr),
               kz4::certstore::StoreResult::Ok);
    }
    const fs::path signature = folder / "umowa-wyzej.xml";
    QVERIFY(verifypagetest::XmlsecSignature(m_fixture->Pki() / "signer.key", {chain.leafPem}, signature));
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedAlone(signature);
    QVERIFY(page != nullptr);
    const std::u16string sentence = FormatTexts(RevocationDataText(RevocationDataLine::kIssuerMayNotIssue),
                                                {u"Bez Podpisu"});
    QCOMPARE(page->CurrentJob()->result.certificateStatus, TextList{sentence});
    QVERIFY(!page->Verdict().AllValid());
    QVERIFY(m_host->dialogs.AskedSoFar().empty());
    page->close();

    const kz4test::ProcessResult openssl = kz4test::RunProcess(
        {"openssl", "verify", "-show_chain", "-no-CApath", "-no-CAstore", "-CAfile",
         (m_fixture->Pki() / "root.crt").string(), "-untrusted", (m_fixture->Pki() / "intermediate.crt").string(),
         "-untrusted", (folder / "gorny.pem").string(), "-untrusted", (folder / "dolny.pem").string(),
         chain.leafPem.string()});
    QVERIFY(openssl.exitCode != 0);
    QVERIFY2(openssl.out.find("error 32 at 2 depth lookup: key usage does not include certificate signing") !=
                     std::string::npos ||
                 openssl.err.find("error 32 at 2 depth lookup: key usage does not include certificate signing") !=
                     std::string::npos,
             (openssl.out + openssl.err).c_str());
  }

  // An issuer whose name holds markup, format placeholders and a line break: the page's line,
  // its summary and its report show the name as the text it is, the sentence's own words
  // around it, nothing of the name read as markup or as a place for another value.
  void issuerNameIsShownAsText() {
    struct Row {
      const char* label;
      std::string commonName;  // as openssl's -subj takes it: a slash escaped
      std::string shown;       // as the page names the issuer: its common name as it stands
    };
    const Row rows[] = {
        {"markup", "<b>Bank<\\/b> <a href=\"javascript:alert(1)\">kliknij<\\/a>",
         "<b>Bank</b> <a href=\"javascript:alert(1)\">kliknij</a>"},
        {"format placeholders", "%s %1 %n %2$s {0}", "%s %1 %n %2$s {0}"},
        {"an ampersand entity", "Kowalski &amp; &lt;Syn&gt;", "Kowalski &amp; &lt;Syn&gt;"},
    };
    const std::u16string sentence = RevocationDataText(RevocationDataLine::kIssuerMayNotIssue);
    const size_t place = sentence.find(u"%s");
    QVERIFY(place != std::u16string::npos);
    const QString before = Q(sentence.substr(0, place));
    const QString after = Q(sentence.substr(place + 2));
    for (const Row& row : rows) {
      qInfo() << row.label;
      const fs::path signature = EndEntitySignature(RandomTag("nazwa"), "/C=PL/O=KZ4 Test/CN=" + row.commonName);
      QVERIFY(!signature.empty());
      std::unique_ptr<CPropertyEasyVerify> page = VerifiedAlone(signature);
      QVERIFY(page != nullptr);
      const TextList status = page->CurrentJob()->result.certificateStatus;
      QCOMPARE(status.size(), size_t{1});
      const QString line = Q(status.front());
      const QString name = QString::fromStdString(row.shown);
      QVERIFY2(line.startsWith(before) && line.endsWith(after) && line.contains(name), qPrintable(line));
      const QString summary = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
      QVERIFY2(summary.contains(line), qPrintable(summary));
      const QString report = ReportText(*page);
      QVERIFY2(report.contains(line), qPrintable(report));
      page->close();
    }
  }

  // Three signatures over enveloped objects, each signed on its own: the middle one's object or
  // value changed in place after the page loaded the file, with the file's size and time kept;
  // the third object given the second's Id (the engine loads the file and refuses the two
  // references that reach that Id, ambiguous or gone, not the file);
  // a file that is no XML any more at the same size and time; the file replaced by a symbolic
  // link to a file the page would load. Verify reads the file once before the run: a text other
  // than the tree's is shown and judged (the middle signature not valid with its reason, the
  // other two valid); a file that can no longer be read or loaded is told with its reason, and
  // the tree of the text before goes.
  void changedOnDiskBeforeRun_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("items");     // the tree's top items after Verify
    QTest::addColumn<int>("reasonLine");  // entry 9's line the answer gives besides its first, -1 none
    QTest::addColumn<int>("language");
    QTest::newRow("unchanged: three valid") << "" << 3 << -1 << 2;
    QTest::newRow("the middle object changed in place") << "object" << 3 << -1 << 2;
    QTest::newRow("the middle signature value changed in place") << "value" << 3 << -1 << 0;
    QTest::newRow("no XML any more, same size and time") << "broken" << 0 << 2 << 2;
    QTest::newRow("no XML any more, Polish") << "broken" << 0 << 2 << 0;
    QTest::newRow("no XML any more, Russian") << "broken" << 0 << 2 << 1;
    QTest::newRow("an Id carried twice") << "twice" << 3 << -1 << 2;
    QTest::newRow("replaced by a link") << "link" << 0 << 1 << 2;
    QTest::newRow("replaced by a link, Russian") << "link" << 0 << 1 << 1;
  }

  void changedOnDiskBeforeRun() {
    QFETCH(QString, change);
    QFETCH(int, items);
    QFETCH(int, reasonLine);
    QFETCH(int, language);
    frametest::UseLanguage(language);
    AddCrl("crl-intermediate.crl.der");
    const std::string document = ThreeSignedObjects();
    QVERIFY(!document.empty());
    const fs::path file = m_work->path() / ("trzy-" + RandomTag("zmiana") + ".xades");
    frametest::WriteBytes(file, document);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    auto* summary = Child<QPlainTextEdit>(&page, kVerifySummary);
    QCOMPARE(tree->topLevelItemCount(), 3);
    for (int k = 0; k < 3; ++k) {
      tree->topLevelItem(k)->setCheckState(0, Qt::Checked);
    }
    QVERIFY(ChangeInPlace(file, document, change.toStdString()));
    const size_t askedBefore = m_host->dialogs.AskedCount();
    QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    QCOMPARE(tree->topLevelItemCount(), items);
    const auto asked = m_host->dialogs.AskedSoFar();
    if (reasonLine < 0) {
      QCOMPARE(asked.size(), askedBefore);
      const std::vector<SignatureNode>& nodes = page.Nodes();
      QCOMPARE(nodes.size(), size_t{3});
      // Each signature judged on its own: the broken one (with an Id carried twice, both whose
      // references reach it, ambiguous or gone) not valid with its reason, the others valid.
      const std::u16string reason = change == QLatin1String("object")  ? T(13) + u"#ZOLM-Object-Id-"
                                    : change == QLatin1String("value") ? EngineReasonText(0x20000035)
                                                                       : EngineReasonText(0x20000034);
      for (size_t k = 0; k < 3; ++k) {
        const bool broken = !change.isEmpty() && (k == 1 || (k == 2 && change == QLatin1String("twice")));
        QCOMPARE(nodes[k].verdict, broken ? SignatureVerdict::NotValid : SignatureVerdict::Valid);
        QCOMPARE(nodes[k].resultLines.front(), T(broken ? 59 : 57));
        QStringList said;
        for (const std::u16string& line : nodes[k].resultLines) {
          said << Q(line);
        }
        const QString lines = said.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(Q(reason)) == broken, qPrintable(lines));
      }
      QCOMPARE(page.Verdict().AllValid(), change.isEmpty());
    } else {
      QCOMPARE(asked.size(), askedBefore + 1);
      const std::u16string entry = T(9);
      QString told = Q(LineOfText(entry, 0)) + QLatin1Char('\n');
      if (change == QLatin1String("link")) {
        told += Q(FormatTexts(LineOfText(entry, 1), {U16(file)}));
      } else {
        const std::u16string reason = LineOfText(entry, 2);
        told += Q(reason.substr(0, reason.find(u"%s")));
      }
      QVERIFY2(Q(asked.back().message.text).startsWith(told), qPrintable(Q(asked.back().message.text)));
      // The reason is the reader's: where it stopped.
      QVERIFY(change == QLatin1String("link") || Q(asked.back().message.text).contains(QLatin1String("line")));
      QCOMPARE(summary->toPlainText(), Q(asked.back().message.text));
      QVERIFY(!page.HasFindings());
      QCOMPARE(page.CurrentJob()->stop.load(), kVerifyNoRun);
    }
    const QString folder = PictureFolder();
    if (!folder.isEmpty() && !change.isEmpty()) {
      if (items > 0) {
        page.OnNMClickTree2(tree->topLevelItem(1));
      }
      const char* languages[] = {"pl", "ru", "en"};
      QVERIFY(page.grab().save(QStringLiteral("%1/changed-on-disk-%2-%3.png").arg(folder, change, QLatin1String(languages[language]))));
      if (reasonLine >= 0) {
        QMessageBox answer(QMessageBox::NoIcon, Q(T(8)), Q(asked.back().message.text), QMessageBox::Ok);
        answer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&answer, kz4test::kWaitDeadlineMs));
        QVERIFY(answer.grab().save(QStringLiteral("%1/changed-on-disk-told-%2-%3.png").arg(folder, change, QLatin1String(languages[language]))));
      }
    }
    page.close();
    frametest::UseLanguage(0);
  }

  void signingTimesFitTheTree_data() {
    QTest::addColumn<QString>("tz");
    QTest::addColumn<int>("language");
    QTest::newRow("New York, English") << "America/New_York" << 2;
    QTest::newRow("Tokyo, Russian") << "Asia/Tokyo" << 1;
    QTest::newRow("Kathmandu, Polish") << "Asia/Kathmandu" << 0;
  }

  // Three signatures of one signer are told apart by their Id and signing time, each line under
  // the name; the time carries its zone's offset, and every line shows whole within the tree's
  // width, after the check box and the verdict's mark, without scrolling.
  void signingTimesFitTheTree() {
    QFETCH(QString, tz);
    QFETCH(int, language);
    const verifypagetest::ScopedZone inZone(tz.toLatin1().constData());
    frametest::UseLanguage(language);
    AddCrl("crl-intermediate.crl.der");
    const std::string document = ThreeSignedObjects();
    QVERIFY(!document.empty());
    const fs::path file = m_work->path() / ("trzy-" + RandomTag("strefa") + ".xades");
    frametest::WriteBytes(file, document);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(file);
    CPropertyEasyVerify& page = *shown;
    QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    QCOMPARE(tree->topLevelItemCount(), 3);
    for (int k = 0; k < 3; ++k) {
      tree->topLevelItem(k)->setCheckState(0, Qt::Checked);
    }
    QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    const QString offset = Q(OffsetZoneText(QDateTime::currentDateTime().offsetFromUtc()));
    for (int k = 0; k < 3; ++k) {
      const QStringList lines = tree->topLevelItem(k)->text(0).split(QLatin1Char('\n'));
      QCOMPARE(lines.size(), 3);
      QVERIFY2(lines[2].endsWith(offset), qPrintable(lines[2]));
      QVERIFY(!tree->topLevelItem(k)->icon(0).isNull());
    }
    QTRY_VERIFY_WITH_TIMEOUT(tree->header()->sectionSize(0) > 0, kz4test::kWaitDeadlineMs);
    QVERIFY2(tree->header()->sectionSize(0) <= tree->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(tree->header()->sectionSize(0)).arg(tree->viewport()->width())));
    QVERIFY(!tree->horizontalScrollBar()->isVisible());
    const QString folder = PictureFolder();
    if (!folder.isEmpty()) {
      page.OnNMClickTree2(tree->topLevelItem(1));
      const char* languages[] = {"pl", "ru", "en"};
      QVERIFY(page.grab().save(QStringLiteral("%1/tree-times-%2-%3.png").arg(folder, tz.section(QLatin1Char('/'), 1), QLatin1String(languages[language]))));
    }
    page.close();
    frametest::UseLanguage(0);
  }

  // A file whose middle signature's object no longer matches, loaded fresh: three signatures in
  // the tree, each judged on its own.
  void loadedWithOneSignatureBroken() {
    AddCrl("crl-intermediate.crl.der");
    std::string document = ThreeSignedObjects();
    QVERIFY(!document.empty());
    const size_t at = document.find("nr=\"2\"");
    QVERIFY(at != std::string::npos);
    document.replace(at, 6, "nr=\"7\"");
    const fs::path file = m_work->path() / ("trzy-" + RandomTag("zmieniony") + ".xades");
    frametest::WriteBytes(file, document);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    QCOMPARE(tree->topLevelItemCount(), 3);
    for (int k = 0; k < 3; ++k) {
      tree->topLevelItem(k)->setCheckState(0, Qt::Checked);
    }
    QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
    const std::vector<SignatureNode>& nodes = page.Nodes();
    QCOMPARE(nodes.size(), size_t{3});
    QCOMPARE(nodes[0].verdict, SignatureVerdict::Valid);
    QCOMPARE(nodes[1].verdict, SignatureVerdict::NotValid);
    QCOMPARE(nodes[2].verdict, SignatureVerdict::Valid);
    page.close();
  }

  // A signature whose policy document at its address changed since it was signed: not valid, and
  // the page's reason names the address the document was read from and that it no longer matches
  // the signature's SigPolicyHash, in Polish, English and Russian; the report says the same.
  void policyDocumentChangedIsNamed() {
    AddCrl("crl-intermediate.crl.der");
    const std::optional<PolicySignature> made = WritePolicySignature();
    QVERIFY(made.has_value());
    for (const int language : {0, 2, 1}) {
      frametest::UseLanguage(language);
      verifypagetest::CrlQuestionCanceller cancel;
      std::unique_ptr<CPropertyEasyVerify> page = LoadedPage(made->file);
      Child<QTreeWidget>(page.get(), kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
      page->OnVerify();
      QVERIFY(QTest::qWaitFor([&] { return !page->WorkerRunning() && m_host->navigation; }, kRunDeadlineMs));
      const std::u16string why = EpesOutcome(7, made->address).lines.at(0);
      QVERIFY(why.find(made->address) != std::u16string::npos);
      const QStringList lines = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText().split('\n');
      QVERIFY2(lines.size() > 2, qPrintable(lines.join('\n')));
      QCOMPARE(lines[0], Q(T(59)));
      QCOMPARE(lines[1], Q(T(60)));
      QCOMPARE(lines[2], Q(why));
      QVERIFY(!page->Verdict().AllValid());
      QVERIFY(verifypagetest::RunReportHtml(*page).contains(Q(HtmlEscaped(why))));
      page->close();
    }
    frametest::UseLanguage(0);
  }

  // In Polish, English and Russian: the page and its report after verifying a signature whose
  // policy document changed; the page after verifying a stamped signature and a countersignature
  // at the time the pickers show, with the countersignature's report.
  void screenshotRunParts() {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    AddCrl("crl-intermediate.crl.der");
    const std::optional<PolicySignature> policy = WritePolicySignature();
    QVERIFY(policy.has_value());
    const std::optional<SignatureTree> tree = WriteSignatureTree(true);
    QVERIFY(tree.has_value());
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      const auto path = [&, suffix = suffix](const char* stem) {
        return QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix));
      };
      for (const auto& [file, stem] : {std::pair{policy->file, "verification-policy-changed"},
                                       std::pair{tree->file, "verification-parts-at-page-time"}}) {
        std::unique_ptr<CPropertyEasyVerify> page = LoadedPage(file);
        QVERIFY(QTest::qWaitForWindowExposed(page.get(), kz4test::kWaitDeadlineMs));
        auto* items = Child<QTreeWidget>(page.get(), kVerifyTree);
        items->topLevelItem(0)->setCheckState(0, Qt::Checked);
        if (file == tree->file) {
          items->topLevelItem(1)->setExpanded(true);
          items->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
        }
        page->OnVerify();
        QVERIFY(QTest::qWaitFor([&] { return !page->WorkerRunning() && m_host->navigation; }, kRunDeadlineMs));
        QTreeWidgetItem* last = file == tree->file ? items->topLevelItem(1)->child(0) : items->topLevelItem(0);
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier, items->visualItemRect(last).center());
        // A summary longer than its field scrolls: the picture shows its scroll bar.
        QScrollBar* scroll = Child<QPlainTextEdit>(page.get(), kVerifySummary)->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(scroll->maximum() == 0 || scroll->isVisible(), kz4test::kWaitDeadlineMs);
        QVERIFY(page->grab().save(path(stem)));
        QVERIFY(verifypagetest::SaveRunReportPicture(*page, path((std::string(stem) + "-report").c_str())));
        page->close();
      }
    }
    frametest::UseLanguage(0);
  }

  // In Polish, English and Russian, the page and its report after verifying: xmlsec1's signature
  // carrying its signer's CA in KeyInfo, only the root in the user's stores and that CA's OCSP
  // responder up (valid, the responder's answer judging it); an expired signer its responder
  // answers "good" for (not valid: the answer tells the revocation status only); one whose signer
  // an end entity of the user's "CA" store issued (not valid, that issuer named).
  void screenshotChainVerdicts() {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    QVERIFY2(port.has_value(), "loopback OCSP responder not running");
    const std::u16string responder = U16("http://127.0.0.1:" + std::to_string(*port) + "/ocsp");
    UseResponderOfIntermediate(responder);
    const fs::path endEntity = EndEntitySignature(RandomTag("koniec"));
    QVERIFY(!endEntity.empty());
    const fs::path carrying = m_work->path() / (RandomTag("niesie") + ".xml");
    QVERIFY(verifypagetest::XmlsecSignature(m_fixture->Pki() / "signer.key",
                                            {m_fixture->Pki() / "signer.crt", m_fixture->Pki() / "intermediate.crt"},
                                            carrying));
    const fs::path expiredSigner = m_work->path() / (RandomTag("wygasly") + ".xml");
    QVERIFY(verifypagetest::XmlsecSignature(m_fixture->Pki() / "signer-expired.key",
                                            {m_fixture->Pki() / "signer-expired.crt"}, expiredSigner));
    const fs::path pathLength = RefusedPathSignature(
        "za-daleko", m_fixture->Pki() / "intermediate", "/C=PL/O=KZ4 Test/CN=Za Daleko",
        "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign", "/C=PL/O=KZ4 Test/CN=Podpisujący");
    const fs::path outsideNames = RefusedPathSignature(
        "poza-drzewem", m_fixture->Pki() / "root", "/C=PL/O=KZ4 Test/CN=Tylko Inni",
        "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
        "nameConstraints=critical,permitted;dirName:inni\n[inni]\nC=PL\nO=Inni",
        "/C=PL/O=KZ4 Test/CN=Podpisujący poza drzewem");
    QVERIFY(!pathLength.empty() && !outsideNames.empty());
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      const auto pictures = [&, suffix = suffix](CPropertyEasyVerify& page, const char* stem) {
        const QString name = QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix));
        const QString report = QStringLiteral("%1/%2-report-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix));
        // The summary's wrapped lines are laid out as it is painted, and its scroll bar is shown
        // after that: a first picture lays them out, the second shows what the user sees.
        page.grab();
        QCoreApplication::processEvents();
        return page.grab().save(name) && verifypagetest::SaveRunReportPicture(page, report);
      };
      SetIntermediateInCa(false);
      std::unique_ptr<CPropertyEasyVerify> carried = VerifiedAlone(carrying);
      QVERIFY(carried != nullptr);
      QCOMPARE(carried->CurrentJob()->result.certificateStatus, TextList{T(23)});
      QCOMPARE(carried->CurrentJob()->result.ocspAddress, responder);
      QVERIFY(carried->Verdict().AllValid());
      QVERIFY(pictures(*carried, "verification-chain-carried-ca"));
      carried->close();

      SetIntermediateInCa(true);
      // The responder's "good" for an expired signer tells its revocation status only.
      std::unique_ptr<CPropertyEasyVerify> expired = VerifiedAlone(expiredSigner);
      QVERIFY(expired != nullptr);
      QCOMPARE(expired->CurrentJob()->result.ocspAddress, responder);
      QCOMPARE(expired->CurrentJob()->result.certificateStatus.size(), size_t{1});
      QVERIFY(expired->CurrentJob()->result.certificateStatus.front() != T(23));
      QVERIFY(!expired->Verdict().AllValid());
      QVERIFY(pictures(*expired, "verification-chain-expired-answered-good"));
      expired->close();

      std::unique_ptr<CPropertyEasyVerify> refused = VerifiedAlone(endEntity);
      QVERIFY(refused != nullptr);
      QCOMPARE(refused->CurrentJob()->result.certificateStatus, TextList{IssuerMayNotIssueText()});
      QVERIFY(pictures(*refused, "verification-chain-issuer-may-not-issue"));
      refused->close();

      // X.509's reason for refusing the path, at the certificate it objected to.
      const struct {
        const fs::path& signature;
        std::u16string at;
        std::u16string reason;
        const char* stem;
      } refusals[] = {
          {pathLength, u"KZ4 Test Intermediate CA", u"path length constraint exceeded",
           "verification-chain-path-length"},
          {outsideNames, u"Podpisujący poza drzewem", u"permitted subtree violation",
           "verification-chain-name-constraint"},
      };
      for (const auto& refusal : refusals) {
        std::unique_ptr<CPropertyEasyVerify> page = VerifiedAlone(refusal.signature);
        QVERIFY(page != nullptr);
        QCOMPARE(page->CurrentJob()->result.certificateStatus,
                 TextList{FormatTexts(RevocationDataText(RevocationDataLine::kPathRefused),
                                      {refusal.at, refusal.reason})});
        QVERIFY(!page->Verdict().AllValid());
        QVERIFY(pictures(*page, refusal.stem));
        page->close();
      }
    }
    frametest::UseLanguage(0);
  }

  // In Polish, English and Russian, the question after an OCSP request without an answer, as
  // the page asks it (naming the responder), shown in the user's message box.
  void screenshotOcspQuestion() {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    const std::u16string silent = u"http://127.0.0.1:1/ocsp";
    UseResponderOfIntermediate(silent);
    const std::optional<SignatureTree> made = WriteSignatureTree(false);
    QVERIFY(made.has_value());
    QtDialogServices qtDialogs;
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
      std::unique_ptr<CPropertyEasyVerify> page = VerifiedAlone(made->file);
      QVERIFY(page != nullptr);
      const auto asked = m_host->dialogs.AskedSoFar();
      QVERIFY(!asked.empty());
      const MessageRequest question = asked.back().message;
      QCOMPARE(Q(question.text), Q(FormatTexts(T(11), {silent})));
      bool pictured = false;
      verifytest::WhenShown<QMessageBox>([&, suffix = suffix](QMessageBox& box) {
        pictured = box.grab().save(QStringLiteral("%1/verification-ocsp-question-%2.png").arg(folder, QLatin1String(suffix)));
        box.reject();
      });
      MessageRequest shown = question;
      shown.owner = page.get();
      qtDialogs.Message(shown);
      QVERIFY(pictured);
      page->close();
    }
    frametest::UseLanguage(0);
  }

  // In Polish, English and Russian, the boxes of Verify pressed after the loaded file changed:
  // the ticked signature taken out of it, the file deleted, and a folder under its name.
  void screenshotChangedFileMessages() {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    const std::string document = ThreeSignedObjects();
    QVERIFY(!document.empty());
    QtDialogServices qtDialogs;
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      for (const char* change : {"removed", "deleted", "folder"}) {
        const fs::path file = m_work->path() / ("trzy-" + RandomTag("obraz") + ".xades");
        frametest::WriteBytes(file, document);
        std::unique_ptr<CPropertyEasyVerify> page = LoadedPage(file);
        Child<QTreeWidget>(page.get(), kVerifyTree)->topLevelItem(1)->setCheckState(0, Qt::Checked);
        if (std::string(change) == "removed") {
          frametest::WriteBytes(file, WithoutSignature(document, 1));
        } else {
          fs::remove(file);
        }
        if (std::string(change) == "folder") {
          QVERIFY(fs::create_directory(file));
        }
        const size_t askedBefore = m_host->dialogs.AskedCount();
        page->OnVerify();
        QVERIFY(RunEnds(*page));
        const auto asked = m_host->dialogs.AskedSoFar();
        QCOMPARE(asked.size(), askedBefore + 1);
        bool pictured = false;
        verifytest::WhenShown<QMessageBox>([&, suffix = suffix, change = change](QMessageBox& box) {
          pictured = box.grab().save(
              QStringLiteral("%1/verification-file-%2-%3.png").arg(folder, QLatin1String(change), QLatin1String(suffix)));
          box.reject();
        });
        MessageRequest shown = asked.back().message;
        shown.owner = page.get();
        qtDialogs.Message(shown);
        QVERIFY(pictured);
        fs::remove_all(file);
        page->close();
      }
    }
    frametest::UseLanguage(0);
  }

  // In Polish, English and Russian, in New York's zone, the OCSP check on: a signer its CA revoked
  // a day ago, verified at a time the user chose before the revocation (valid, the revocation
  // named with its time) and at one after it (not valid, both times and the responder named).
  // The responder's answer is judged by the engine at the time chosen.
  void screenshotChosenTimeRevocation() {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    QVERIFY2(port.has_value(), "loopback OCSP responder not running");
    const std::u16string responder = U16("http://127.0.0.1:" + std::to_string(*port) + "/ocsp");
    UseResponderOfIntermediate(responder);
    const verifypagetest::ScopedZone zone("America/New_York");
    const fs::path revoked = m_work->path() / (RandomTag("odwolany") + ".xml");
    QVERIFY(verifypagetest::XmlsecSignature(m_fixture->Pki() / "signer-revoked.key",
                                            {m_fixture->Pki() / "signer-revoked.crt"}, revoked));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime wholeSecond(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      for (const auto& [hoursBack, stem] : {std::pair{36, "verification-chosen-time-before-revocation"},
                                            std::pair{12, "verification-chosen-time-after-revocation"}}) {
        const QDateTime chosen = wholeSecond.addSecs(-3600LL * hoursBack);
        std::unique_ptr<CPropertyEasyVerify> page = LoadedPage(revoked);
        Child<QDateEdit>(page.get(), kVerifyDate)->setDate(chosen.date());
        Child<QTimeEdit>(page.get(), kVerifyTime)->setTime(chosen.time());
        auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        page->OnVerify();
        QVERIFY(RunEnds(*page));
        tree->setCurrentItem(tree->topLevelItem(0));
        page->OnNMClickTree2(tree->topLevelItem(0));
        const VerifyResult& result = page->CurrentJob()->result;
        QCOMPARE(result.ocspAddress, responder);
        const std::u16string chosenText = MomentText(chosen.toSecsSinceEpoch());
        if (hoursBack == 36) {
          QCOMPARE(result.certificateStatus, TextList{T(23)});
          QVERIFY(page->Verdict().AllValid());
          const std::u16string later = RevocationDataText(RevocationDataLine::kRevokedAfterTime);
          QCOMPARE(result.laterRevocationNotes.size(), size_t{1});
          QVERIFY(result.laterRevocationNotes.front().starts_with(later.substr(0, later.find(u"%s"))));
          QVERIFY(result.laterRevocationNotes.front().find(chosenText) != std::u16string::npos);
          // The page's summary names it under the verdict.
          QVERIFY(Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText().contains(
              QString::fromStdU16String(result.laterRevocationNotes.front())));
        } else {
          QCOMPARE(result.certificateStatus.size(), size_t{1});
          const std::u16string& said = result.certificateStatus.front();
          QVERIFY(said.find(chosenText) != std::u16string::npos);
          QVERIFY(said.find(responder) != std::u16string::npos);
          QVERIFY(!page->Verdict().AllValid());
        }
        page->grab();
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix));
        const QString report =
            QStringLiteral("%1/%2-report-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix));
        QVERIFY(page->grab().save(name) && verifypagetest::SaveRunReportPicture(*page, report));
        page->close();
      }
    }
    frametest::UseLanguage(0);
  }

  // Three signatures over objects of their own, every one ticked; the file then loses a signature or gains one before Verify. A
  // signature still in the file that the user ticked stays ticked and is judged (each is signed
  // on its own, so each stays valid); a tick never comes back on another signature.
  void TicksFollowTheSignatureAfterTheFileChanged_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");  // per top item after Verify: V valid and ticked, - not ticked
    QTest::newRow("the first signature removed") << "remove0" << "VV";
    QTest::newRow("the middle signature removed") << "remove1" << "VV";
    QTest::newRow("a fourth signature added at the end") << "add" << "VVV-";
  }

  void TicksFollowTheSignatureAfterTheFileChanged() {
    QFETCH(QString, change);
    QFETCH(QString, expected);
    AddCrl("crl-intermediate.crl.der");
    const std::string document = ThreeSignedObjects();
    QVERIFY(!document.empty());
    const fs::path file = m_work->path() / ("trzy-" + RandomTag("zmiana") + ".xades");
    frametest::WriteBytes(file, document);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    QCOMPARE(tree->topLevelItemCount(), 3);
    for (int k = 0; k < 3; ++k) {
      tree->topLevelItem(k)->setCheckState(0, Qt::Checked);
    }
    std::string changed;
    if (change == QLatin1String("add")) {
      changed = SignObject("<Zalacznik nr=\"4\"/>", document, Thumbprint());
    } else {
      changed = WithoutSignature(document, change.back().digitValue());
    }
    QVERIFY(!changed.empty());
    frametest::WriteBytes(file, changed);
    const size_t askedBefore = m_host->dialogs.AskedCount();
    QCOMPARE(VerifyCountingFileQuestions(page, false), 0);
    const auto asked = m_host->dialogs.AskedSoFar();
    QString said;
    for (size_t k = askedBefore; k < asked.size(); ++k) {
      said += Q(asked[k].message.text) + QLatin1Char('|');
    }
    QCOMPARE(tree->topLevelItemCount(), int(expected.size()));
    QString got;
    for (int k = 0; k < tree->topLevelItemCount(); ++k) {
      const bool ticked = tree->topLevelItem(k)->checkState(0) == Qt::Checked;
      const bool valid = page.Nodes()[size_t(k)].verdict == SignatureVerdict::Valid;
      got += !ticked ? QLatin1Char('-') : valid ? QLatin1Char('V') : QLatin1Char('N');
    }
    QVERIFY2(got == expected, qPrintable(got + QStringLiteral(" asked: ") + said + QStringLiteral(" summary: ") +
                                         Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText()));
    page.close();
  }

  // The only ticked signature is taken out of the file before Verify. The page rebuilds the tree
  // without it and says that the file changed since it was loaded and the ticked signature is
  // no longer in it, never only "Tick the signatures to verify." (entry 10) as if the user had
  // ticked nothing.
  void TickedSignatureRemovedIsTold() {
    AddCrl("crl-intermediate.crl.der");
    const std::string document = ThreeSignedObjects();
    QVERIFY(!document.empty());
    const fs::path file = m_work->path() / ("trzy-" + RandomTag("zmiana") + ".xades");
    frametest::WriteBytes(file, document);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    QCOMPARE(tree->topLevelItemCount(), 3);
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    frametest::WriteBytes(file, WithoutSignature(document, 1));
    const size_t askedBefore = m_host->dialogs.AskedCount();
    page.OnVerify();
    QVERIFY(RunEnds(page));
    QCOMPARE(tree->topLevelItemCount(), 2);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), askedBefore + 1);
    // Entry 9's seventh line, never entry 10 alone; nothing runs.
    QCOMPARE(Q(asked.back().message.text), Q(LineOfText(T(9), 6)));
    QCOMPARE(asked.back().message.icon, MessageIcon::Warning);
    QCOMPARE(page.CurrentJob()->stop.load(), kVerifyNoRun);
    page.close();
  }

  // The loaded file turned, before Verify, into something that cannot be read: deleted, a FIFO, a
  // folder, a file over the reading bound. The tree before goes; the answer is entry 9's first
  // line, "The signature file cannot be loaded.", and its reason line ("Reason: %s") with the
  // reason, as the link and the decoder's refusals carry one, in a box with a warning icon.
  void UnreadableAfterLoadSaysWhy_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("reasonLine");  // entry 9's line, -1 the file gone
    QTest::newRow("deleted") << "deleted" << -1;
    QTest::newRow("a FIFO") << "fifo" << 3;
    QTest::newRow("a folder") << "folder" << 3;
    QTest::newRow("over the reading bound (sparse)") << "huge" << 4;
  }

  void UnreadableAfterLoadSaysWhy() {
    QFETCH(QString, change);
    QFETCH(int, reasonLine);
    const std::u16string reason = reasonLine < 0 ? SignatureFileMissing() : LineOfText(T(9), size_t(reasonLine));
    QVERIFY(!reason.empty());
    AddCrl("crl-intermediate.crl.der");
    const std::string document = ThreeSignedObjects();
    QVERIFY(!document.empty());
    const fs::path file = m_work->path() / ("trzy-" + RandomTag("zmiana") + ".xades");
    frametest::WriteBytes(file, document);
    std::unique_ptr<CPropertyEasyVerify> shown = LoadedPage(file);
    CPropertyEasyVerify& page = *shown;
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    QCOMPARE(tree->topLevelItemCount(), 3);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    if (change != QLatin1String("huge")) {
      fs::remove(file);
    }
    if (change == QLatin1String("fifo")) {
      QCOMPARE(::mkfifo(file.c_str(), 0600), 0);
    } else if (change == QLatin1String("folder")) {
      QVERIFY(fs::create_directory(file));
    } else if (change == QLatin1String("huge")) {
      fs::resize_file(file, 0x80000000ull);
    }
    const size_t askedBefore = m_host->dialogs.AskedCount();
    page.OnVerify();
    QVERIFY(RunEnds(page));
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(page.CurrentJob()->stop.load(), kVerifyNoRun);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), askedBefore + 1);
    QCOMPARE(Q(asked.back().message.text),
             Q(LineOfText(T(9), 0)) + QLatin1Char('\n') + Q(FormatTexts(LineOfText(T(9), 2), {reason})));
    QCOMPARE(asked.back().message.icon, MessageIcon::Warning);
    fs::remove_all(file);
    page.close();
  }

 private:
  // The document without its k-th signature (counted from 0), each a ds:Signature of its own.
  static std::string WithoutSignature(const std::string& document, int k) {
    size_t begin = std::string::npos;
    size_t from = 0;
    for (int n = 0; n <= k; ++n) {
      begin = document.find("<ds:Signature ", from);
      if (begin == std::string::npos) {
        return {};
      }
      from = begin + 1;
    }
    const std::string close = "</ds:Signature>";
    const size_t end = document.find(close, begin);
    if (end == std::string::npos) {
      return {};
    }
    std::string changed = document;
    changed.erase(begin, end + close.size() - begin);
    return changed;
  }

  // xmlsec1's signature with the test signer's key and a leaf under a CA that the issuer (PKI
  // stem: its .crt and .key) issued with the extensions given, both carried in KeyInfo; empty
  // when it could not be made.
  fs::path RefusedPathSignature(const std::string& folderName, const fs::path& issuer, const std::string& caSubject,
                                const std::string& caExtensions, const std::string& leafSubject) {
    const fs::path folder = m_work->path() / RandomTag(folderName);
    fs::create_directories(folder);
    const verifypagetest::CaChain chain =
        verifypagetest::IssueUnderCa(m_fixture->Pki(), folder, issuer.string() + ".crt", issuer.string() + ".key",
                                     caSubject, caExtensions, leafSubject);
    const fs::path signature = folder / (folderName + ".xml");
    if (!chain.made || !verifypagetest::XmlsecSignature(m_fixture->Pki() / "signer.key",
                                                        {chain.leafPem, folder / "ca.pem"}, signature)) {
      return {};
    }
    return signature;
  }

  // The page's words for a certificate whose path's end entity below may not issue it.
  static std::u16string IssuerMayNotIssueText() {
    return FormatTexts(RevocationDataText(RevocationDataLine::kIssuerMayNotIssue),
                       {verifypagetest::kEndEntityShownName});
  }

  // xmlsec1's signature with the test signer's key and a certificate for it that an end entity
  // of the test PKI's intermediate issued, that end entity added to the user's "CA" store; empty
  // when it could not be made.
  fs::path EndEntitySignature(const std::string& folderName,
                              const std::string& subject = "/C=PL/O=KZ4 Test/CN=Koniec Łańcucha") const {
    const fs::path folder = m_work->path() / folderName;
    fs::create_directories(folder);
    const verifypagetest::EndEntityChain chain =
        verifypagetest::IssueUnderEndEntity(m_fixture->Pki(), folder, subject);
    const fs::path signature = folder / "umowa-koniec.xml";
    auto ca = kz4::certstore::FolderStore::Open("CA");
    if (!chain.made || ca == nullptr ||
        !verifypagetest::XmlsecSignature(m_fixture->Pki() / "signer.key", {chain.leafPem}, signature) ||
        ca->AddCertificate(kz4::certstore::CertContext::FromDer(frametest::Bytes(frametest::ReadFile(chain.endEntityDer))),
                           nullptr) != kz4::certstore::StoreResult::Ok) {
      return {};
    }
    return signature;
  }

  // Puts the test PKI's intermediate into the user's "CA" store, or takes it out.
  void SetIntermediateInCa(bool in) const {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    QVERIFY(ca != nullptr);
    const auto intermediate = kz4::certstore::CertContext::FromDer(ReadPki("intermediate.der"));
    if (in) {
      ca->AddCertificate(intermediate, nullptr);
    } else {
      ca->DeleteCertificate(*intermediate);
    }
  }

  // OCSP on, the test PKI's intermediate answered for by the responder at the address.
  void UseResponderOfIntermediate(const std::u16string& responder) {
    MyCertificate intermediate;
    QVERIFY(intermediate.SetCertificate(ReadPki("intermediate.der")));
    CKorvandelApp& app = m_host->app;
    std::lock_guard<std::mutex> lock(app.m_serverListsLock);
    app.m_bUseOcsp = 1;
    app.m_ocspIssuers = {intermediate.GetShortCertificateName()};
    app.m_ocspUrls = {responder};
    app.m_ocspSha1 = {intermediate.GetHash(1)};
    app.m_ocspLocks = {0};
  }

  // A page with the file loaded and its first signature verified alone, selected; null when the
  // run does not end.
  std::unique_ptr<CPropertyEasyVerify> VerifiedAlone(const fs::path& file) {
    std::unique_ptr<CPropertyEasyVerify> page = LoadedPage(file);
    auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    page->OnVerify();
    if (!RunEnds(*page)) {
      return nullptr;
    }
    tree->setCurrentItem(tree->topLevelItem(0));
    page->OnNMClickTree2(tree->topLevelItem(0));
    return page;
  }

  // A page of the test's host, shown, with the file loaded.
  std::unique_ptr<CPropertyEasyVerify> LoadedPage(const fs::path& file) {
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    page->LoadSignatureFile(U16(file));
    return page;
  }

  // A text file and its signature beside it in a folder of its own.
  struct SignedFile {
    fs::path document;
    fs::path signature;  // empty when signing failed
  };
  // A signed file beside its signature; `reference` is its name as the signature's URI writes it
  // (the signing pages escape every byte outside plain letters, digits and a few marks).
  SignedFile SignFileBeside(const std::string& folderName, const std::string& name = "umowa.txt",
                            const std::string& reference = "umowa.txt") const {
    SignedFile made;
    const fs::path folder = m_work->path() / folderName;
    fs::create_directories(folder);
    made.document = folder / name;
    frametest::WriteBytes(made.document, "Umowa nr 5/2026\n");
    KZ4XAdES x;
    // SHA-256, as the signing pages sign by default.
    if (x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, KZ4XADES_HASH_SHA256) &&
        x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>") &&
        x.SetFileToSign(5, reference.c_str(), ("file://" + made.document.string()).c_str()) &&
        x.SetCertificateSHA1_2(NarrowFromWide(Thumbprint()).c_str()) && x.SignEx(0, "", "", 1, 0, 2)) {
      made.signature = folder / (name + ".xades");
      frametest::WriteBytes(made.signature, engtest::Signed(x));
    }
    return made;
  }

  // Changes the last digit of the signing time's year in the signature file; false without one.
  static bool ChangeSigningYear(const fs::path& signature) {
    std::string text = frametest::ReadFile(signature);
    const size_t at = text.find("SigningTime>");
    if (at == std::string::npos) {
      return false;
    }
    char& digit = text[at + 15];  // the year's last digit
    digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
    frametest::WriteBytes(signature, text);
    return true;
  }

  // The signed properties of the signature edited outside what the signature value covers:
  // "renamed" gives their element another Id, "repeated" sets a copy of the element beside it.
  static bool EditSignedProperties(const fs::path& signature, const std::string& edit) {
    std::string text = frametest::ReadFile(signature);
    const size_t name = text.find("SignedProperties ");
    const size_t open = name == std::string::npos ? name : text.rfind('<', name);
    const size_t close = open == std::string::npos ? open : text.find("SignedProperties>", name);
    if (close == std::string::npos) {
      return false;
    }
    const size_t end = close + std::string("SignedProperties>").size();
    if (edit == "renamed") {
      const size_t id = text.find("Id=\"", name);
      text.insert(id + 4, "x");
    } else {
      text.insert(end, text.substr(open, end - open));
    }
    frametest::WriteBytes(signature, text);
    return true;
  }

  // A copy of the signature file beside it that the engine refuses or that is no signature:
  // "no-certificate" without the signer's certificate in KeyInfo, "below-container" with the
  // signature two elements below the document element, "no-signature" a plain XML document.
  fs::path RefusedCopy(const fs::path& signature, const std::string& edit) const {
    std::string text = frametest::ReadFile(signature);
    const size_t root = text.find("<ds:Signature");
    if (root == std::string::npos) {
      return {};
    }
    if (edit == "no-certificate") {
      text = std::regex_replace(text, std::regex("<ds:X509Certificate>[^<]*</ds:X509Certificate>"), "");
    } else if (edit == "below-container") {
      text = "<Teczka><Dokumenty>" + text.substr(root) + "</Dokumenty></Teczka>";
    } else {
      text = "<?xml version=\"1.0\"?><Faktura><Kwota>1</Kwota></Faktura>";
    }
    const fs::path copy = signature.parent_path() / (edit + ".xades");
    frametest::WriteBytes(copy, text);
    return copy;
  }

  // The program's usual signature over two files beside it, "aneks.txt" and "umowa.txt" in that
  // order, as "umowa.txt.xades"; its path, empty when signing failed.
  fs::path SignTwoFilesBeside(const std::string& folderName) const {
    const fs::path folder = m_work->path() / folderName;
    fs::create_directories(folder);
    KZ4XAdES x;
    bool made = x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, KZ4XADES_HASH_SHA256);
    for (const char* name : {"aneks.txt", "umowa.txt"}) {
      frametest::WriteBytes(folder / name, std::string("Podpisany ") + name + "\n");
      made = made && x.SetFileToSign(5, name, ("file://" + (folder / name).string()).c_str());
    }
    if (!made || !x.SetCertificateSHA1_2(NarrowFromWide(Thumbprint()).c_str()) || !x.SignEx(0, "", "", 1, 0, 2)) {
      return {};
    }
    const fs::path signature = folder / "umowa.txt.xades";
    frametest::WriteBytes(signature, engtest::Signed(x));
    return signature;
  }

  // Verifies the ticked items and counts the missing-files questions of the run, each answered
  // with OK as it stands or cancelled; -1 when the run does not end.
  int VerifyCountingFileQuestions(CPropertyEasyVerify& page, bool accept) {
    int asked = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&asked, accept] {
      if (auto* dialog = dynamic_cast<CDialogLinkCrl*>(QApplication::activeModalWidget())) {
        ++asked;
        if (accept) {
          dialog->OnBnClickedOk();
        } else {
          dialog->reject();
        }
      }
    });
    watch.start(10);
    page.OnVerify();
    return RunEnds(page) ? asked : -1;
  }

  // Waits until the page's run is over: no worker and the sections working again.
  bool RunEnds(CPropertyEasyVerify& page) {
    return QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation; }, kRunDeadlineMs);
  }

  std::vector<uint8_t> ReadPki(const std::string& name) const {
    return frametest::Bytes(frametest::ReadFile(m_fixture->Pki() / name));
  }

  void AddCrl(const std::string& file) const { verifypagetest::AddCrl(*m_fixture, file); }

  std::u16string Thumbprint() const { return verifypagetest::SignerThumbprint(*m_fixture); }

  static std::u16string TopSignatureId(const fs::path& file, int i) { return verifypagetest::TopSignatureId(file, i); }

  // A signature over a small XML object, added to the document when there is one.
  // One document with three signatures, each over an enveloped object of its own.
  std::string ThreeSignedObjects() const {
    const std::u16string thumbprint = Thumbprint();
    std::string document;
    for (const char* number : {"1", "2", "3"}) {
      document = SignObject(std::string("<Zalacznik nr=\"") + number + "\"/>", document, thumbprint);
      if (document.empty()) {
        return {};
      }
    }
    return document;
  }

  // Writes the change over the file in place (the same file, its length and its time kept), or
  // puts a symbolic link to a file with the same signatures under its name.
  bool ChangeInPlace(const fs::path& file, const std::string& document, const std::string& change) const {
    std::string changed = document;
    if (change == "object") {
      const size_t at = changed.find("nr=\"2\"");
      if (at == std::string::npos) {
        return false;
      }
      changed.replace(at, 6, "nr=\"7\"");
    } else if (change == "value") {
      const size_t second = changed.find("<ds:SignatureValue", changed.find("<ds:SignatureValue") + 1);
      if (second == std::string::npos) {
        return false;
      }
      const size_t at = changed.find('>', second) + 5;
      changed[at] = changed[at] == 'A' ? 'B' : 'A';
    } else if (change == "broken") {
      // A markup character where an attribute's "=" stands: no XML, whatever else it holds.
      const size_t at = changed.find("nr=\"2\"");
      if (at == std::string::npos) {
        return false;
      }
      changed.replace(at, 6, "nr<\"2\"");
    } else if (change == "twice") {
      // The third object takes the second's Id: a reference could then reach either.
      const size_t second = changed.find("Id=\"ZOLM-Object-Id-", changed.find("nr=\"2\"") - 60);
      const size_t third = changed.find("Id=\"ZOLM-Object-Id-", changed.find("nr=\"3\"") - 60);
      if (second == std::string::npos || third == std::string::npos) {
        return false;
      }
      const size_t end = changed.find('"', second + 4);
      changed.replace(third, end - second, changed.substr(second, end - second));
    } else if (change == "link") {
      const fs::path target = file.parent_path() / (file.stem().string() + "-cel.xades");
      frametest::WriteBytes(target, document);
      fs::remove(file);
      fs::create_symlink(target, file);
      return true;
    }
    if (changed.size() != document.size()) {
      return false;
    }
    const auto time = fs::last_write_time(file);
    std::FILE* out = std::fopen(file.c_str(), "r+b");
    if (out == nullptr) {
      return false;
    }
    const bool written = std::fwrite(changed.data(), 1, changed.size(), out) == changed.size();
    std::fclose(out);
    fs::last_write_time(file, time);
    return written;
  }

  static std::string SignObject(const std::string& object, const std::string& document, const std::u16string& thumbprint) {
    KZ4XAdES x;
    if (!x.SetXMLToSign(1, "", object.c_str()) || !x.SetCertificateSHA1_2(NarrowFromWide(thumbprint).c_str())) {
      return {};
    }
    if (!document.empty() && !x.SetSignatureFile(1, document.c_str())) {
      return {};
    }
    if (!x.SignEx(0, "", "", document.empty() ? 1 : 1 | 4, 0, 2)) {
      return {};
    }
    return engtest::Signed(x);
  }

  static std::string Countersign(const std::string& document, const std::u16string& id, int n,
                                 const std::u16string& thumbprint) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str()) ||
        x.SignCountersigned(NarrowFromWide(id).c_str(), n, NarrowFromWide(thumbprint).c_str(), 0) != 0) {
      return {};
    }
    return engtest::Signed(x);
  }

  // What the engine's signature over a small object is given, in this order. By default: a time
  // stamp, validation values and the loopback authority's archive stamp.
  struct SignatureStages {
    bool timeStamp = true;  // with validation values after it
    // A XAdES 1.4.1 ArchiveTimeStamp as another producer writes it, after the values (without a
    // time stamp, the only unsigned property).
    bool laterFormBefore = false;
    bool archive = true;  // by the loopback authority
    bool laterFormAfter = false;
    bool crlAfterArchive = false;  // another CRL, which no archive stamp covers
    // The signature of a file beside it (SignFileBeside) instead of the small object; the archive
    // stamp covers that file, located as the pages locate it.
    bool beside = false;
  };

  // The signature given the stages, in a file; nothing when the loopback authority is not there
  // or a stage failed.
  std::optional<std::filesystem::path> WriteSignature(const SignatureStages& stages) {
    const std::optional<int> port = kz4test::ResponderPort("tsa");
    if (!port) {
      return std::nullopt;
    }
    const std::string tsa = "http://127.0.0.1:" + std::to_string(*port) + "/tsa/";
    const auto base64 = [&](const std::string& file) { return BytesToBase64Text(ReadPki(file)); };
    const SignedFile beside = stages.beside ? SignFileBeside(RandomTag("obok")) : SignedFile{};
    if (stages.beside && beside.signature.empty()) {
      return std::nullopt;
    }
    const std::string bes =
        stages.beside ? frametest::ReadFile(beside.signature) : SignObject("<Zalacznik nr=\"1\"/>", "", Thumbprint());
    KZ4XAdES stamping;
    if (!stamping.SetSignatureFile(1, bes.c_str()) ||
        !stamping.XadesTSign(0, "", (tsa + RandomTag("stages-t")).c_str(), nullptr, nullptr)) {
      return std::nullopt;
    }
    std::string document = engtest::Signed(stamping);
    const std::string laterForm = LaterFormArchiveStamp(document);
    if (!stages.timeStamp) {
      document = bes;
      if (stages.laterFormBefore) {
        const std::string signedEnd = "</xades:SignedProperties>";
        document = engtest::ReplaceFirst(document, signedEnd,
                                         signedEnd + "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" +
                                             laterForm + kUnsignedEnd + "</xades:UnsignedProperties>");
      }
    } else {
      const std::string values =
          "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" + base64("signer.der") +
          "</xades:EncapsulatedX509Certificate><xades:EncapsulatedX509Certificate>" +
          base64("intermediate.der") +
          "</xades:EncapsulatedX509Certificate></xades:CertificateValues><xades:RevocationValues>"
          "<xades:CRLValues><xades:EncapsulatedCRLValue>" + base64("crl-intermediate.crl.der") +
          "</xades:EncapsulatedCRLValue></xades:CRLValues></xades:RevocationValues>";
      document = engtest::ReplaceFirst(document, kUnsignedEnd,
                                       values + (stages.laterFormBefore ? laterForm : "") + kUnsignedEnd);
    }
    if (stages.archive) {
      KZ4XAdES archiving;
      const std::string address = "file://" + beside.document.string();
      if (!archiving.SetSignatureFile(1, document.c_str()) ||
          (stages.beside &&
           !archiving.SetFileContent(0, "umowa.txt", reinterpret_cast<const unsigned char*>(address.data()),
                                     static_cast<uint32_t>(address.size()))) ||
          !archiving.XadesASign(0, "", (tsa + RandomTag("stages-a")).c_str(), nullptr, nullptr)) {
        return std::nullopt;
      }
      document = engtest::Signed(archiving);
    }
    const std::string appended = "<xades:RevocationValues><xades:CRLValues><xades:EncapsulatedCRLValue>" +
                                 base64("crl-root.crl.der") +
                                 "</xades:EncapsulatedCRLValue></xades:CRLValues></xades:RevocationValues>";
    document = engtest::ReplaceFirst(document, kUnsignedEnd,
                                     (stages.laterFormAfter ? laterForm : "") +
                                         (stages.crlAfterArchive ? appended : "") + kUnsignedEnd);
    const std::filesystem::path file =
        stages.beside ? beside.signature : m_work->path() / ("archiwum-" + RandomTag("x") + ".xades");
    frametest::WriteBytes(file, document);
    return file;
  }

  // A XAdES 1.4.1 ArchiveTimeStamp holding a real token (the signature's first stored one): the
  // engine never looks at what it covers.
  static std::string LaterFormArchiveStamp(const std::string& signature) {
    const std::string open = "<xades:EncapsulatedTimeStamp";
    const std::string close = "</xades:EncapsulatedTimeStamp>";
    const size_t start = signature.find(open);
    const size_t end = signature.find(close, start);
    if (start == std::string::npos || end == std::string::npos) {
      return {};
    }
    return std::string("<v141:ArchiveTimeStamp xmlns:v141=\"") + kz4::uri::kXades141 + "\" Id=\"ATS141\">" +
           signature.substr(start, end + close.size() - start) + "</v141:ArchiveTimeStamp>";
  }

  // Pictures of the page and the report, scrolled to its end, after verifying the signature given
  // the stages, whose summary ends with the note: "<stem>-<language>.png" and
  // "<stem>-report-<language>.png".
  void PictureNote(const SignatureStages& stages, std::u16string (*note)(), const char* stem) {
    const QString folder = PictureFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    const std::optional<std::filesystem::path> file = WriteSignature(stages);
    QVERIFY(file.has_value());
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      CPropertyEasyVerify page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      page.LoadSignatureFile(U16(*file));
      auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
      tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
      page.OnVerify();
      QVERIFY(RunEnds(page));
      QVERIFY(Child<QPlainTextEdit>(&page, kVerifySummary)->toPlainText().endsWith(Q(note())));
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                        tree->visualItemRect(tree->topLevelItem(0)).center());
      QVERIFY(page.grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix))));
      CDialogDesc report(&page);
      QVERIFY(ReportShown(report, {&page.CurrentJob()->result}));
      // Scrolled to its end, where the note stands.
      auto* view = report.findChild<QTextBrowser*>();
      QVERIFY(view != nullptr);
      QVERIFY(view->toPlainText().contains(Q(note())));
      view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
      QVERIFY(report.grab().save(QStringLiteral("%1/%2-report-%3.png").arg(folder, QLatin1String(stem), QLatin1String(suffix))));
      report.reject();
      page.close();
    }
    frametest::UseLanguage(0);
  }

  // The folder the pictures go into, made, with the program's font and the intermediate
  // authority's CRL at hand; empty when no pictures are taken (outside xvfb-run).
  QString PictureFolder() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      return {};
    }
    QDir().mkpath(folder);
    UseProgramFont();
    AddCrl("crl-intermediate.crl.der");
    return folder;
  }

  // Opens the report window over the results and waits until it has written them.
  static bool ReportShown(CDialogDesc& report, std::vector<const VerifyResult*> results) {
    report.m_verifyResults = std::move(results);
    report.open();
    return QTest::qWaitForWindowExposed(&report, kz4test::kWaitDeadlineMs) &&
           QTest::qWaitFor([&] { return !report.TimerActive(); }, kRunDeadlineMs);
  }

  // The report window's text for the page's last job.
  QString ReportText(CPropertyEasyVerify& page) {
    CDialogDesc report(&page);
    if (!ReportShown(report, {&page.CurrentJob()->result})) {
      return {};
    }
    auto* view = report.findChild<QTextBrowser*>();
    const QString text = view != nullptr ? view->toPlainText() : QString();
    report.reject();
    return text;
  }

  // An explicit-policy EPES over a policy document of the loopback server, written beside; the
  // document at that address changed afterwards.
  struct PolicySignature {
    fs::path file;
    std::u16string address;
  };
  std::optional<PolicySignature> WritePolicySignature() {
    const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts();
    if (!ports) {
      return std::nullopt;
    }
    const std::string name = kz4test::UniqueName("polityka.txt");
    const fs::path served = kz4test::HttpServedDir() / name;
    frametest::WriteBytes(served, "Polityka podpisu 1.0\n");
    const std::string address = "http://127.0.0.1:" + std::to_string(ports->http) + "/files/" + name;
    KZ4XAdES x;
    if (!x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>") ||
        !x.SetCertificateSHA1_2(NarrowFromWide(Thumbprint()).c_str()) ||
        x.SignXadesEPES(0, "", "", 1, 1, "1.2.616.1.113527.2.4.1.1", address.c_str(), "Polityka testowa") != 0) {
      return std::nullopt;
    }
    frametest::WriteBytes(served, "Polityka podpisu 2.0\n");
    PolicySignature made{m_work->path() / ("polityka-" + RandomTag("zmieniona") + ".xades"), U16(address)};
    frametest::WriteBytes(made.file, engtest::Signed(x));
    return made;
  }

  std::optional<SignatureTree> WriteSignatureTree(bool stampFirst) {
    const std::u16string thumbprint = Thumbprint();
    SignatureTree made;
    std::string document = SignObject("<Zalacznik nr=\"1\"/>", "", thumbprint);
    if (stampFirst) {
      const std::optional<int> port = kz4test::ResponderPort("tsa");
      if (!port) {
        return std::nullopt;
      }
      KZ4XAdES stamping;
      const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/tsa/" + RandomTag("verification-page");
      if (!stamping.SetSignatureFile(1, document.c_str()) || !stamping.XadesTSign(0, "", url.c_str(), nullptr, nullptr)) {
        return std::nullopt;
      }
      document = engtest::Signed(stamping);
    }
    document = SignObject("<Zalacznik nr=\"2\"/>", document, thumbprint);
    document = SignObject("<Zalacznik nr=\"3\"/>", document, thumbprint);
    document = Countersign(Countersign(document, u"", 1, thumbprint), u"", 1, thumbprint);
    AnalizeSign reader(1, U16(document));
    made.first = reader.GetCountersignedIdChild(1, 0, u"");
    made.second = reader.GetCountersignedIdChild(1, 1, u"");
    if (made.first.empty() || made.second.empty()) {
      return std::nullopt;
    }
    document = Countersign(document, made.first, 1, thumbprint);
    AnalizeSign again(1, U16(document));
    made.firstAgain = again.GetCountersignedIdChild(1, 0, made.first);
    if (made.firstAgain.empty() || again.GetNumberOfSign() != 3) {
      return std::nullopt;
    }
    if (stampFirst) {
      made.stampTime = again.GetXadesTTimeStamp(-1);
    }
    made.file = m_work->path() / ("podpisy-" + RandomTag("drzewo") + ".xades");
    frametest::WriteBytes(made.file, document);
    return made;
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
};

QTEST_MAIN(VerificationPageTest)
#include "VerificationPageTest.moc"
