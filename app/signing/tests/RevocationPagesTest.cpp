// The signing and extension pages judge the revocation values they embed or archive at the
// signature's time, on a test PKI shaped as most users' is (root -> issuing CA -> signers, the
// same root -> the time-stamp authority, openssl ocsp responders for both CAs, CRLs of which one
// ended before the signature): OCSP answers cover the authority wherever its issuer stands, a
// "revoked" answer is told with its time (before the signature's time nothing is written), a
// revocation list whose time ended before the signature's time does not count and is named, and
// an archive stamp over incomplete data asks as the X-L stage does. Every written file is checked
// by xmlsec1 and the engine.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string_view>

#include "CPropertyAdvSign.h"
#include "CPropertyEasy.h"
#include "MomentTexts.h"
#include "ProgramValues.h"
#include "QtTranslations.h"
#include "status/RevocationTimes.h"
#include "RevocationValueMaker.h"
#include "SharedRootPki.h"
#include "SigningRunTestSupport.h"
#include "ValidationDataCheck.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerRun.h"
#include "WaitDeadline.h"

using namespace pagetest;

namespace {

// The pages' three lines on revocation at the signature's time, one entry of the texts: a
// certificate revoked before it, one revoked after it, a list that ended before it.
std::u16string RevocationLine(int line) {
  const QStringList lines =
      QString::fromStdU16String(g_pScreenTexts[ScreenTextKind::PropageConfTSA][0].text).split(QStringLiteral("\r\n"));
  return lines.size() == 3 ? lines[line].toStdU16String() : std::u16string();
}
std::u16string RevokedBeforeText() { return RevocationLine(0); }
std::u16string RevokedAfterText() { return RevocationLine(1); }
std::u16string StaleCrlText() { return RevocationLine(2); }

// The suite's PKI and its signers: made once, shared by every test.
std::optional<sharedroot::SharedRootPki> g_pki;
constexpr char kSigner[] = "signer";            // good at its responder
constexpr char kNoOcspSigner[] = "plain";       // names no responder: CRLs alone cover it
constexpr char kRevokedBefore[] = "revoked";    // revoked a day ago
constexpr char kRevokedAfter[] = "revoked-later";  // revoked a second after its signature's stamp
const std::string kSignerName = "Anna Nowak";
const std::string kNoOcspName = "Jan Zieliński";
const std::string kRevokedBeforeName = "Piotr Wiśniewski";
const std::string kRevokedAfterName = "Ewa Lis";

constexpr std::time_t kDay = 24 * 60 * 60;

}  // namespace

class RevocationPagesTest : public SigningPageTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    g_pki = sharedroot::SharedRootPki::Make(RandomTag("revocation"));
    if (!g_pki) {
      QSKIP("test environment or loopback OCSP responder missing (KZ4_TEST_ENV)");
    }
    QVERIFY(g_pki->MakeSigner(kSigner, kSignerName));
    QVERIFY(g_pki->MakeSigner(kNoOcspSigner, kNoOcspName, false));
    QVERIFY(g_pki->MakeSigner(kRevokedBefore, kRevokedBeforeName));
    QVERIFY(g_pki->MakeSigner(kRevokedAfter, kRevokedAfterName));
    QVERIFY(g_pki->Revoke(kRevokedBefore, std::time(nullptr) - kDay));
  }

  void init() {
    if (!OpenFixture()) {
      QSKIP("test PKI not made (KZ4_TEST_ENV)");
    }
    QVERIFY(g_pki);
    m_tag = RandomTag("shared-root");
    SetServers({{g_pki->TsaUrl(m_tag), "", ""}});
  }

  void cleanup() {
    CloseFixture();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // The entry of the three lines holds them in every language, each with its name and two times.
  void revocationLinesInEveryLanguage() {
    for (int language = 0; language < 8; ++language) {
      frametest::UseLanguage(language);
      for (int line = 0; line < 3; ++line) {
        QCOMPARE(QString::fromStdU16String(RevocationLine(line)).count(QStringLiteral("%s")), 3);
      }
    }
    frametest::UseLanguage(0);
  }

  // The judgement over ordered values made here with the times each row chooses (signer,
  // intermediate and root of the test PKI; the root's CRL in force covers the intermediate): a
  // list that ended before the signature's time leaves its certificate uncovered and is named,
  // unless an answer covers it; a "revoked" answer covers it and is told before or after.
  void judgementAtTheSignatureTime_data() {
    QTest::addColumn<QString>("signerCrl");  // "", "stale" or "fresh"
    QTest::addColumn<QString>("answer");     // "", "good", "good, ended", "revoked before", "revoked after"
    QTest::addColumn<bool>("covered");
    QTest::addColumn<bool>("staleNamed");
    QTest::addColumn<int>("revoked");  // 0 none, -1 before, 1 after
    QTest::newRow("a list that ended before") << "stale" << "" << false << true << 0;
    QTest::newRow("a list in force") << "fresh" << "" << true << false << 0;
    QTest::newRow("a list that ended, a good answer") << "stale" << "good" << true << false << 0;
    QTest::newRow("a good answer that ended before") << "" << "good, ended" << false << false << 0;
    QTest::newRow("revoked before the signature's time") << "" << "revoked before" << true << false << -1;
    QTest::newRow("revoked after the signature's time") << "fresh" << "revoked after" << true << false << 1;
  }
  void judgementAtTheSignatureTime() {
    QFETCH(QString, signerCrl);
    QFETCH(QString, answer);
    QFETCH(bool, covered);
    QFETCH(bool, staleNamed);
    QFETCH(int, revoked);
    const fs::path& pki = m_fixture->Pki();
    const auto intermediate = revocationtest::ReadCertificate(pki / "intermediate.crt");
    const auto intermediateKey = revocationtest::ReadKey(pki / "intermediate.key");
    const auto root = revocationtest::ReadCertificate(pki / "root.crt");
    const auto rootKey = revocationtest::ReadKey(pki / "root.key");
    const auto signer = revocationtest::ReadCertificate(pki / "signer.crt");
    QVERIFY(intermediate && intermediateKey && root && rootKey && signer);
    const std::time_t t = std::time(nullptr) - 60 * 60;
    std::vector<ValidationDataItem> certificates(3);
    const int32_t kinds[] = {0, 2, 3};
    for (size_t i = 0; i < certificates.size(); ++i) {
      certificates[i].kind = kinds[i];
      certificates[i].subjectName = U16(std::to_string(i));
    }
    std::vector<ValidationDataItem> crls(1);
    crls[0].kind = 1;
    crls[0].der = revocationtest::MakeCrl(root.get(), rootKey.get(), t - kDay, t + kDay);
    if (!signerCrl.isEmpty()) {
      ValidationDataItem crl;
      crl.der = signerCrl == QLatin1String("stale") ? revocationtest::MakeCrl(intermediate.get(), intermediateKey.get(), t - 3 * kDay, t - kDay)
                                                    : revocationtest::MakeCrl(intermediate.get(), intermediateKey.get(), t - kDay, t + kDay);
      crls.insert(crls.begin(), crl);
    }
    std::vector<ValidationDataItem> ocsps;
    const std::map<QString, revocationtest::OcspStatus> answers = {
        {QStringLiteral("good"), {V_OCSP_CERTSTATUS_GOOD, t + 60, std::nullopt, 0}},
        {QStringLiteral("good, ended"), {V_OCSP_CERTSTATUS_GOOD, t - kDay, t - 60, 0}},
        {QStringLiteral("revoked before"), {V_OCSP_CERTSTATUS_REVOKED, t + 60, std::nullopt, t - kDay}},
        {QStringLiteral("revoked after"), {V_OCSP_CERTSTATUS_REVOKED, t + 120, std::nullopt, t + 60}},
    };
    if (!answer.isEmpty()) {
      ValidationDataItem ocsp;
      ocsp.der = revocationtest::MakeOcspAnswer(signer.get(), intermediate.get(), intermediateKey.get(), answers.at(answer));
      ocsps.push_back(ocsp);
    }
    for (const std::vector<ValidationDataItem>* values : {&crls, &ocsps}) {
      for (const ValidationDataItem& value : *values) {
        QVERIFY(!value.der.empty());
      }
    }
    const RevocationCoverage coverage = JudgeRevocation(certificates, crls, ocsps, t);
    QCOMPARE(coverage.uncovered, covered ? std::vector<size_t>{} : std::vector<size_t>{0});
    QCOMPARE(coverage.staleCrls, staleNamed ? std::vector<size_t>{0} : std::vector<size_t>{});
    QCOMPARE(coverage.revokedBefore.size(), size_t{revoked < 0 ? 1u : 0u});
    QCOMPARE(coverage.revokedAfter.size(), size_t{revoked > 0 ? 1u : 0u});
    const std::vector<CertificateRevocation>& told = revoked < 0 ? coverage.revokedBefore : coverage.revokedAfter;
    if (revoked != 0) {
      QCOMPARE(told[0].certificate, size_t{0});
      QCOMPARE(told[0].revokedAt, answers.at(answer).revokedAt);
    }
    SignatureValidationData data{certificates, crls, ocsps, t};
    // Chains of one root without an authority are incomplete; the coverage alone is judged here.
    QCOMPARE(data.UncoveredNames(), covered ? std::u16string() : std::u16string(u"0"));
  }

  // The question on incomplete data says, beside the certificate left without revocation data,
  // why, as the verification page does: the responder it names did not answer or does not know
  // it, and no CRL of its issuer came (a list that came but ended too early is named on its own).
  void uncoveredCertificateSaysWhy_data() {
    QTest::addColumn<QString>("answer");  // "" or "unknown"
    QTest::addColumn<bool>("staleCrl");
    QTest::newRow("nothing came") << "" << false;
    QTest::newRow("the responder does not know it") << "unknown" << false;
    QTest::newRow("a list that ended before, no answer") << "" << true;
  }
  void uncoveredCertificateSaysWhy() {
    QFETCH(QString, answer);
    QFETCH(bool, staleCrl);
    const std::optional<SignatureValidationData> data = UncoveredSignerData(answer == QLatin1String("unknown"), staleCrl);
    QVERIFY(data.has_value());
    QCOMPARE(data->Verdict(), ValidationDataVerdict::RevocationDataIncomplete);
    QCOMPARE(data->Revocation().uncovered, std::vector<size_t>{0});
    // The responder the signer's certificate names, as OpenSSL reads it.
    const auto signer = revocationtest::ReadCertificate(m_fixture->Pki() / "signer.crt");
    QVERIFY(signer);
    kz4::openssl::Owned<STACK_OF(OPENSSL_STRING), X509_email_free> addresses(X509_get1_ocsp(signer.get()));
    QVERIFY(addresses && sk_OPENSSL_STRING_num(addresses.get()) == 1);
    const std::u16string responder = U16(std::string(sk_OPENSSL_STRING_value(addresses.get(), 0)));
    std::u16string why = answer.isEmpty()
                             ? FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {responder})
                             : FormatTexts(RevocationDataText(RevocationDataLine::kResponderUnknown), {responder});
    if (!staleCrl) {
      why += u"; " + RevocationDataText(RevocationDataLine::kNoIssuerCrl);
    }
    const std::u16string question = IncompleteValidationDataQuestion(*data, false);
    const std::u16string named = PageText(37).text + u"\r\nJan Kowalski: " + why;
    QVERIFY2(question.starts_with(named), qPrintable(Q(question)));
    QVERIFY(question.ends_with(PageText(38).text));
  }

  // Validation data added to a signature whose responder answers "unknown" (it has no record of
  // the signer) and whose issuer's CRL never came: the engine writes no answer for it, and the
  // keep question says the responder answered "unknown", never that it did not answer.
  void responderAnsweringUnknownIsToldSo() {
    const std::string name = RandomTag("unknown");
    QVERIFY(g_pki->MakeSigner(name, "Anna Nieznana"));
    // The issuing CA's responder forgets the signer: its line leaves the CA's index.
    const fs::path index = g_pki->Dir() / "issuing" / "index.txt";
    std::string kept;
    {
      std::istringstream lines(frametest::ReadFile(index));
      for (std::string line; std::getline(lines, line);) {
        if (line.find("Anna Nieznana") == std::string::npos) {
          kept += line + "\n";
        }
      }
    }
    frametest::WriteBytes(index, kept);
    const std::vector<uint8_t> signer = g_pki->Install(name, {"root.crl.der"});
    QVERIFY(!signer.empty());
    const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, signer));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QVERIFY(RunOnSignature(file, 0, "XAdES-T + XAdES-X-L"));
    QVERIFY(kz4test::OcspServerLogMentions(g_pki->ResponderPath("issuing")));
    const auto certificate = revocationtest::ReadCertificate(g_pki->Dir() / (name + ".crt"));
    QVERIFY(certificate);
    kz4::openssl::Owned<STACK_OF(OPENSSL_STRING), X509_email_free> addresses(X509_get1_ocsp(certificate.get()));
    QVERIFY(addresses && sk_OPENSSL_STRING_num(addresses.get()) == 1);
    const std::u16string responder = U16(std::string(sk_OPENSSL_STRING_value(addresses.get(), 0)));
    const std::u16string unknown = FormatTexts(RevocationDataText(RevocationDataLine::kResponderUnknown), {responder});
    const std::u16string silent = FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {responder});
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    const auto question = std::find_if(asked.begin(), asked.end(), [](const std::u16string& text) {
      return text.ends_with(PageText(38).text);
    });
    QVERIFY(question != asked.end());
    QVERIFY2(question->find(u"Anna Nieznana: " + unknown) != std::u16string::npos, qPrintable(Q(*question)));
    QVERIFY2(question->find(silent) == std::u16string::npos, qPrintable(Q(*question)));
  }

  // OCSP answers alone (no CRL in the stores): the signer's from the issuing CA's responder, the
  // issuing CA's and the authority's from the root's. The authority's issuer, the root, stands
  // in the signer's chain, not after the authority: its answer is still found for it. The data
  // are complete at once, the page says so, shows them complete and offers no X-L again.
  void ocspAnswersCoverTheAuthorityUnderTheSameRoot() {
    const std::vector<uint8_t> signer = g_pki->Install(kSigner, {});
    QVERIFY(!signer.empty());
    const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, signer));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    QVERIFY(RunOnSignature(file, 0, "XAdES-T + XAdES-X-L"));
    QCOMPARE(AskedTexts(m_host->dialogs), (std::vector<std::u16string>{FacadeText(2).text, PageText(46).text}));
    for (const char* ca : {"issuing", "root"}) {
      QVERIFY2(kz4test::OcspServerLogMentions(g_pki->ResponderPath(ca)), ca);
    }
    const std::string text = frametest::ReadFile(file);
    QVERIFY(text.find("<xades:CRLValues") == std::string::npos);
    // Each of the three certificates below the root has its answer placed at it.
    AnalizeSign values(1, U16(text));
    QCOMPARE(values.GetCertificates(), 4);
    const std::vector<int32_t> kinds = {0, 2, 3, 1};
    for (size_t i = 0; i < kinds.size(); ++i) {
      QCOMPARE(values.Certificates()[i].kind, kinds[i]);
    }
    QVERIFY(values.Certificates()[3].der == Der("tsa.der"));
    QCOMPARE(values.GetCRLs(), 0);
    QCOMPARE(values.GetOCSPs(), 3);
    QCOMPARE(values.Ocsps()[2].kind, 3);
    QCOMPARE(JudgeSignatureValidationData(U16(text), 0), ValidationDataVerdict::Complete);
    CheckVerifiesUnderSharedRoot(file, SignatureIds(text));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    QCOMPARE(Child<QLabel>(&page, kAppendDataNote)->text(), Q(PageText(34).text + u"\n" + PageText(36).text));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList{QStringLiteral("XAdES-A")});
    page.close();
  }

  // The simple signing page's kinds with validation data judge them as the extension page does:
  // the authority's answer covers it, so a contract is signed without any question.
  void signingPageKindUnderTheSameRoot() {
    const std::vector<uint8_t> signer = g_pki->Install(kSigner, {});
    QVERIFY(!signer.empty());
    const fs::path file = m_work->WriteFile("umowa nr 7.pdf", "%PDF-1.4\n% Umowa nr 7/2026\n%%EOF\n");
    QVERIFY(SignOnSigningPage(signer, file, 1));
    QCOMPARE(AskedTexts(m_host->dialogs),
             (std::vector<std::u16string>{FacadeText(2).text, g_pScreenTexts[ScreenTextKind::PropertyEasy][52].text}));
    const fs::path signature = file.string() + ".xades";
    QCOMPARE(JudgeSignatureValidationData(U16(frametest::ReadFile(signature)), 0), ValidationDataVerdict::Complete);
    CheckVerifiesUnderSharedRoot(signature, SignatureIds(frametest::ReadFile(signature)));
    // The verification takes the same answers: valid at the stamp's time, with the settings'
    // OCSP check off or on, no CRL in the stores, no server asked and nothing asked of the user.
    for (const int32_t useOcsp : {0, 1}) {
      const WorkerRun run = VerifiedByTheWorker(signature, useOcsp);
      const VerifyResult& result = run.job->result;
      QCOMPARE(run.job->state.load(), kVerifyFinished);
      QCOMPARE(run.questions, std::vector<int32_t>{});
      QCOMPARE(run.job->flags.load(), 0u);
      QCOMPARE(result.certificateStatus, TextList{VerifyText(verifytext::kCertificateValid)});
      QCOMPARE(result.authorityStatus, TextList{VerifyText(verifytext::kCertificateValid)});
      for (const int32_t fetching : {verifystep::kSignerOcsp, verifystep::kSignerCrlFetch,
                                     verifystep::kAuthorityOcsp, verifystep::kAuthorityCrlFetch}) {
        QVERIFY2(std::find(run.job->stepTrace.begin(), run.job->stepTrace.end(), fetching) ==
                     run.job->stepTrace.end(),
                 std::to_string(fetching).c_str());
      }
      // The report names the carried answers that judged both certificates.
      QCOMPARE(result.signerRevocationData.size(), size_t{1});
      QCOMPARE(result.signerRevocationData[0].kind, RevocationSource::Kind::CarriedOcsp);
      QCOMPARE(result.authorityRevocationData.size(), size_t{1});
      QCOMPARE(result.authorityRevocationData[0].size(), size_t{1});
      QCOMPARE(result.authorityRevocationData[0][0].kind, RevocationSource::Kind::CarriedOcsp);
    }
  }

  // A signer revoked before the signature's time, whose signature carries no validation data:
  // with no CRL and the settings' OCSP check off, the verification asks the responder the
  // certificate names and finds the signature's certificate not valid, asking the user nothing,
  // and says when it was revoked, before which verification time and by which responder.
  void revokedSignerFoundByItsResponder() {
    const std::vector<uint8_t> signer = g_pki->Install(kRevokedBefore, {});
    QVERIFY(!signer.empty());
    const fs::path file = m_work->WriteFile("umowa.xades", Stamped(SignedDocument(1, signer)));
    const WorkerRun run = VerifiedByTheWorker(file, 0);
    const VerifyResult& result = run.job->result;
    QCOMPARE(run.job->state.load(), kVerifyFinished);
    QCOMPARE(run.questions, std::vector<int32_t>{});
    QVERIFY((run.job->flags.load() & verifyflag::kSignerInvalid) != 0);
    const std::optional<std::time_t> judgedAt = MomentOfDateText(NarrowFromWide(result.verificationDate));
    QVERIFY(judgedAt.has_value());
    QCOMPARE(result.certificateStatus,
             TextList{FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByFetchedAnswer),
                                  {MomentText(RevokedAt(kRevokedBefore)), MomentText(*judgedAt), result.ocspAddress})});
    QVERIFY(NarrowFromWide(result.ocspAddress).ends_with(g_pki->ResponderPath("issuing")));
    QCOMPARE(result.signerRevocationData.size(), size_t{1});
    QCOMPARE(result.signerRevocationData[0].kind, RevocationSource::Kind::FetchedOcsp);
    QCOMPARE(result.signerRevocationData[0].name, result.ocspAddress);
  }

  // The signer's own responder says it was revoked a day before the signature's time: the
  // answer is no missing data but the reason the signature is not valid. The page names the
  // certificate and both times, asks nothing and writes nothing, on the extension page and on
  // the simple and advanced signing pages alike.
  void revokedBeforeTheSignatureTime_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("extension page") << "extension";
    QTest::newRow("signing page") << "signing";
    QTest::newRow("advanced signing page") << "advanced";
  }
  void revokedBeforeTheSignatureTime() {
    QFETCH(QString, where);
    const std::vector<uint8_t> signer = g_pki->Install(kRevokedBefore, {"root.crl.der", "issuing.crl.der"});
    QVERIFY(!signer.empty());
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    const std::time_t from = std::time(nullptr);
    if (where == QLatin1String("advanced")) {
      const fs::path file = m_work->WriteFile("akt nr 4.pdf", "%PDF-1.4\n% Akt nr 4/2026\n%%EOF\n");
      CPropertyAdvSign page(*m_host, nullptr);
      page.show();
      page.ApplyCertificate(signer, DescriptionOf(signer));
      page.AddFile(U16(file));
      Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(static_cast<int>(SignatureForm::TAndXL));
      page.OnBnClickedButton10();
      QVERIFY(QTest::qWaitFor([&page] { return !page.Running(); }, kz4test::kRunDeadlineMs));
      QVERIFY(!fs::exists(file.string() + ".xades"));
      page.close();
    } else if (where == QLatin1String("signing")) {
      const fs::path file = m_work->WriteFile("akt nr 3.pdf", "%PDF-1.4\n% Akt nr 3/2026\n%%EOF\n");
      QVERIFY(SignOnSigningPage(signer, file, 4));
      QVERIFY(!fs::exists(file.string() + ".xades"));
    } else {
      const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, signer));
      const std::string before = frametest::ReadFile(file);
      QVERIFY(RunOnSignature(file, 0, "XAdES-T + XAdES-X-L"));
      QCOMPARE(frametest::ReadFile(file), before);
    }
    const std::time_t to = std::time(nullptr);
    QVERIFY(HistoryEntries().empty());
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(asked[0].message.text, FacadeText(2).text);
    const MessageRequest& told = asked.back().message;
    QCOMPARE(told.icon, MessageIcon::Error);
    QCOMPARE(told.buttons, MessageButtons::Ok);
    QVERIFY(kz4test::OcspServerLogMentions(g_pki->ResponderPath("issuing")));
    // The revocation time is the responder's; the signature's time is the stamp's, within the run.
    const std::time_t revokedAt = RevokedAt(kRevokedBefore);
    QVERIFY(ToldForTimeWithin(told.text, from, to, [&](std::time_t t) {
      return FormatTexts(RevokedBeforeText(), {U16(kRevokedBeforeName), MomentText(revokedAt), MomentText(t)});
    }));
  }

  // Revoked a second after the signature's time stamp: the answer completes the data. The page
  // tells the revocation with both times, then that the data were added; the answer is written
  // and the page shows the data complete.
  void revokedAfterTheSignatureTime() {
    const std::vector<uint8_t> signer = g_pki->Install(kRevokedAfter, {"root.crl.der", "issuing.crl.der"});
    QVERIFY(!signer.empty());
    const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, signer));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    QVERIFY(RunOnSignature(file, 0, "XAdES-T"));
    const std::optional<std::time_t> stamped = StampTime(frametest::ReadFile(file));
    QVERIFY(stamped);
    QVERIFY(g_pki->Revoke(kRevokedAfter, *stamped + 1));
    const size_t before = m_host->dialogs.AskedCount();
    QVERIFY(RunOnSignature(file, 0, "XAdES-X-L"));
    std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(before));
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(asked[0].message.icon, MessageIcon::Information);
    QCOMPARE(asked[0].message.text,
             FormatTexts(RevokedAfterText(), {U16(kRevokedAfterName), MomentText(*stamped + 1), MomentText(*stamped)}));
    QCOMPARE(asked[1].message.text, PageText(46).text);
    const std::string text = frametest::ReadFile(file);
    AnalizeSign values(1, U16(text));
    QVERIFY(values.GetCertificates() > 0 && values.GetCRLs() >= 0 && values.GetOCSPs() > 0);
    QCOMPARE(values.Ocsps()[0].kind, 0);
    const std::optional<OcspEntry> entry = ReadOcspEntry(values.Ocsps()[0].der);
    QVERIFY(entry && entry->status == kOcspRevoked && entry->revokedAt == *stamped + 1);
    QCOMPARE(JudgeSignatureValidationData(U16(text), 0), ValidationDataVerdict::Complete);
    CheckVerifiesUnderSharedRoot(file, SignatureIds(text));
  }

  // The issuing CA's CRL in the stores ended a day before the signature's time, and the signer
  // names no responder: the list does not count. The question names the signer and the list
  // with its end; No writes nothing, Yes keeps the data as incomplete, and the page then offers
  // X-L first. The verification's check with the same stores refuses the list too. A list still
  // in force covers the signer: no question (CRLs without OCSP).
  void revocationListCountsOnlyForItsTime_data() {
    QTest::addColumn<QString>("issuingCrl");
    QTest::addColumn<int>("answer");  // 0 no question, 1 No, 2 Yes
    QTest::newRow("ended before the signature, not kept") << "issuing-stale.crl.der" << 1;
    QTest::newRow("ended before the signature, kept") << "issuing-stale.crl.der" << 2;
    QTest::newRow("in force") << "issuing.crl.der" << 0;
  }
  void revocationListCountsOnlyForItsTime() {
    QFETCH(QString, issuingCrl);
    QFETCH(int, answer);
    const std::vector<uint8_t> signer =
        g_pki->Install(kNoOcspSigner, {"root.crl.der", issuingCrl.toStdString()});
    QVERIFY(!signer.empty());
    const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, signer));
    const std::string before = frametest::ReadFile(file);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    m_host->dialogs.AddMessageAnswer(answer == 2 ? MessageAnswer::Yes : MessageAnswer::No);
    const std::time_t from = std::time(nullptr);
    QVERIFY(RunOnSignature(file, 0, "XAdES-T + XAdES-X-L"));
    const std::time_t to = std::time(nullptr);
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    // After the question the page says what it did: nothing written (No), or the data added.
    QCOMPARE(asked.size(), size_t{answer == 0 ? 2u : 3u});
    QCOMPARE(asked[0].message.text, FacadeText(2).text);
    if (answer != 0) {
      QCOMPARE(asked[2].message.text, PageText(answer == 1 ? 47 : 46).text);
    }
    if (answer == 0) {
      QCOMPARE(asked[1].message.text, PageText(46).text);
      QCOMPARE(JudgeSignatureValidationData(U16(frametest::ReadFile(file)), 0), ValidationDataVerdict::Complete);
      QCOMPARE(VerifiedAtStampTime(file), 0);
      return;
    }
    const std::u16string& question = asked[1].message.text;
    const std::optional<RevocationWindow> stale = CrlWindow(g_pki->Bytes("issuing-stale.crl.der"));
    QVERIFY(stale);
    // The list is named with its end after the signer; the signature's time is the stamp's,
    // within the run.
    QVERIFY(ToldForTimeWithin(question, from, to, [&](std::time_t t) {
      return PageText(37).text + u"\r\n" + U16(kNoOcspName) + u"\r\n" +
             FormatTexts(StaleCrlText(), {u"KZ4 Issuing CA", MomentText(stale->end), MomentText(t)}) + u"\r\n\r\n" +
             PageText(38).text;
    }));
    QCOMPARE(asked[1].message.buttons, MessageButtons::YesNo);
    if (answer == 1) {
      QCOMPARE(frametest::ReadFile(file), before);
      QVERIFY(HistoryEntries().empty());
      QCOMPARE(VerifiedAtStampTime(file), -2);
      return;
    }
    const std::string text = frametest::ReadFile(file);
    QCOMPARE(JudgeSignatureValidationData(U16(text), 0), ValidationDataVerdict::RevocationDataIncomplete);
    QCOMPARE(question, IncompleteValidationDataQuestion(ReadEmbeddedValidationData(U16(text), 0), false));
    QCOMPARE(VerifiedAtStampTime(file), -2);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    QCOMPARE(Child<QLabel>(&page, kAppendDataNote)->text(), Q(PageText(34).text + u"\n" + PageText(35).text));
    auto* targets = Child<QComboBox>(&page, kAppendTargets);
    QCOMPARE(Items(targets), (QStringList{QStringLiteral("XAdES-X-L"), QStringLiteral("XAdES-A")}));
    QCOMPARE(targets->currentText(), QStringLiteral("XAdES-X-L"));
    page.close();
  }

  // An archive stamp over validation data already incomplete asks the question "X-L + A" asks,
  // before any server: No leaves the file and asks no authority, Yes archives.
  void archiveOfIncompleteDataAsks() {
    const std::vector<uint8_t> signer = g_pki->Install(kNoOcspSigner, {"root.crl.der", "issuing-stale.crl.der"});
    QVERIFY(!signer.empty());
    const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, signer));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    QVERIFY(RunOnSignature(file, 0, "XAdES-T"));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QVERIFY(RunOnSignature(file, 0, "XAdES-X-L + XAdES-A"));
    // The question, then the word that nothing was written.
    const std::vector<ScriptedDialogServices::Asked> declined = m_host->dialogs.AskedSoFar();
    const std::u16string xlAndArchive = declined[declined.size() - 2].message.text;
    QVERIFY(xlAndArchive.ends_with(PageText(38).text));
    QCOMPARE(declined.back().message.text, PageText(47).text);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(RunOnSignature(file, 0, "XAdES-X-L"));
    const std::string kept = frametest::ReadFile(file);
    QCOMPARE(AnalizeSign(1, U16(kept)).GetXadesType(), 0x14);

    SetServers({{g_pki->TsaUrl(m_tag + "-archive"), "", ""}});
    const size_t before = m_host->dialogs.AskedCount();
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QVERIFY(RunOnSignature(file, 0, "XAdES-A"));
    QCOMPARE(m_host->dialogs.AskedCount(), before + 2);
    const std::vector<ScriptedDialogServices::Asked> archiveDeclined = m_host->dialogs.AskedSoFar();
    const MessageRequest question = archiveDeclined[archiveDeclined.size() - 2].message;
    QCOMPARE(archiveDeclined.back().message.text, PageText(47).text);
    QCOMPARE(question.text, xlAndArchive);
    QCOMPARE(question.buttons, MessageButtons::YesNo);
    QCOMPARE(frametest::ReadFile(file), kept);
    QVERIFY(!kz4test::OcspServerLogMentions(g_pki->TsaPath(m_tag + "-archive")));

    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(RunOnSignature(file, 0, "XAdES-A"));
    QCOMPARE(m_host->dialogs.AskedSoFar().back().message.text, FacadeText(5).text);
    const std::string archived = frametest::ReadFile(file);
    QCOMPARE(AnalizeSign(1, U16(archived)).GetXadesType(), 0x114);
    CheckVerifiesUnderSharedRoot(file, SignatureIds(archived));
  }

  // The engine's one call that signs and stamps keeps only a stamp whose authority the stores
  // trust: the shared root's authority, issued by the root itself, is trusted through the root
  // the user has, with no CRL in the stores, on a new signature and on one enveloped into a
  // loaded document. xmlsec1 and the engine verify the result.
  void oneCallStampOfTheAuthorityUnderTheSameRoot_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("loaded");  // empty: nothing loaded
    QTest::newRow("enveloping") << 0x10 << "";
    QTest::newRow("enveloped into a loaded document") << 0x11 << "<Deklaracja rok=\"2026\"><Kwota>10</Kwota></Deklaracja>";
  }
  void oneCallStampOfTheAuthorityUnderTheSameRoot() {
    QFETCH(int, mode);
    QFETCH(QString, loaded);
    const std::vector<uint8_t> signer = g_pki->Install(kSigner, {});
    QVERIFY(!signer.empty());
    KZ4XAdES x;
    QVERIFY(x.SetXMLToSign(1, "", "<Umowa nr=\"8/2026\">zażółć</Umowa>"));
    QVERIFY(x.SetCertificateSHA1_2(ThumbprintOf(signer).c_str()));
    if (!loaded.isEmpty()) {
      QVERIFY(x.SetSignatureFile(1, loaded.toStdString().c_str()));
    }
    QVERIFY2(x.SignXadesT(mode, nullptr, g_pki->TsaUrl(m_tag).c_str(), nullptr, nullptr), engtest::ErrorText(x).c_str());
    QVERIFY(kz4test::OcspServerLogMentions(g_pki->TsaPath(m_tag)));
    const std::string document = engtest::Signed(x);
    QCOMPARE(AnalizeSign(1, U16(document)).GetXadesType(), 4);
    KZ4XAdES reader;
    QVERIFY(reader.SetSignatureFile(1, document.c_str()));
    QCOMPARE(reader.VerifyXadesT(-1), 0);
    CheckVerifiesUnderSharedRoot(m_work->WriteFile("umowa.xades", document), SignatureIds(document));
  }

  // Uses that pass through the judgement: the second of two signatures, a countersigned
  // signature and a signature made by xadesjs are extended to "XAdES-T + XAdES-X-L" under the
  // shared root with complete data; the other signature stays byte for byte.
  void otherSignaturesExtended_data() {
    QTest::addColumn<QString>("made");
    QTest::newRow("second of two signatures") << "two";
    QTest::newRow("countersigned signature") << "countersigned";
    QTest::newRow("signed by xadesjs") << "xadesjs";
  }
  void otherSignaturesExtended() {
    QFETCH(QString, made);
    const std::vector<uint8_t> signer = g_pki->Install(kSigner, {});
    QVERIFY(!signer.empty());
    std::string document;
    int extended = 0;
    if (made == QLatin1String("two")) {
      document = SignedDocument(2, signer);
      extended = 1;
    } else if (made == QLatin1String("countersigned")) {
      document = Countersigned(SignedDocument(1, signer), 0, "", signer);
    } else {
      document = XadesjsSigned();
      if (document.empty()) {
        QSKIP("xadesjs cannot be installed (no npm registry)");
      }
    }
    QVERIFY(!document.empty());
    const std::vector<std::string> ids = SignatureIds(document);
    const std::string other = extended == 1 ? SignatureElementOf(document, ids[0]) : std::string();
    const fs::path file = m_work->WriteFile("dokument.xml", document);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    QVERIFY(RunOnSignature(file, extended, "XAdES-T + XAdES-X-L"));
    QCOMPARE(AskedTexts(m_host->dialogs), (std::vector<std::u16string>{FacadeText(2).text, PageText(46).text}));
    const std::string text = frametest::ReadFile(file);
    QCOMPARE(JudgeSignatureValidationData(U16(text), extended), ValidationDataVerdict::Complete);
    if (extended == 1) {
      QCOMPARE(SignatureElementOf(text, ids[0]), other);
    }
    CheckVerifiesUnderSharedRoot(file, {SignatureIds(text)[static_cast<size_t>(extended)]});
  }

  // ---- Pictures ----

  // In Polish, English and Russian: the boxes that tell a certificate revoked before and after
  // the signature's time and the question that names a list that ended before it, each from
  // values the engine gathered from the responders; the extension page with complete data of an
  // authority under the signer's root, and with incomplete data (X-L offered first).
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("no screenshot folder (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    const std::vector<uint8_t> before = g_pki->Install(kRevokedBefore, {"root.crl.der", "issuing-stale.crl.der"});
    const std::vector<uint8_t> after = g_pki->Install(kRevokedAfter, {});
    const std::vector<uint8_t> plain = g_pki->Install(kNoOcspSigner, {});
    const std::vector<uint8_t> good = g_pki->Install(kSigner, {});
    QVERIFY(!before.empty() && !after.empty() && !plain.empty() && !good.empty());
    const std::string revokedBefore = WithValidationData(Stamped(SignedDocument(1, before)));
    const std::string stampedAfter = Stamped(SignedDocument(1, after));
    const std::optional<std::time_t> afterTime = StampTime(stampedAfter);
    QVERIFY(afterTime && g_pki->Revoke(kRevokedAfter, *afterTime + 1));
    const std::string revokedAfter = WithValidationData(stampedAfter);
    const std::string stale = WithValidationData(Stamped(SignedDocument(1, plain)));
    const fs::path complete = m_work->WriteFile("kompletny.xades", WithValidationData(Stamped(SignedDocument(1, good))));
    const fs::path incomplete = m_work->WriteFile("niekompletny.xades", stale);
    const char* const suffixes[] = {"pl", "ru", "en"};
    for (int language = 0; language < 3; ++language) {
      const QLatin1String suffix(suffixes[language]);
      frametest::UseLanguage(language);
      LoadQtTranslations(language);
      const std::pair<std::string, const char*> boxes[] = {{revokedBefore, "revoked-before"},
                                                           {revokedAfter, "revoked-after"},
                                                           {stale, "stale-crl"},
                                                           {{}, "unknown-answer"},
                                                           {{}, "unknown-answer-not-written"}};
      for (const auto& [text, name] : boxes) {
        // The last two: a signer whose responder does not know it and whose issuer's CRL never
        // came, its answer carried, or told by the engine that asked and wrote none.
        const bool told = std::string_view(name) == "unknown-answer-not-written";
        const std::optional<SignatureValidationData> data =
            text.empty() ? UncoveredSignerData(!told, false) : ReadEmbeddedValidationData(U16(text), 0);
        QVERIFY(data.has_value());
        const ValidationDataReport report =
            ReportValidationData(*data, false, told ? AnsweredUnknown{data->certificates[0].der} : AnsweredUnknown{});
        QVERIFY2(!report.text.empty(), name);
        const QMessageBox::Icon icon = report.outcome == ValidationDataOutcome::Refuse      ? QMessageBox::Critical
                                       : report.outcome == ValidationDataOutcome::AskToKeep ? QMessageBox::Warning
                                                                                            : QMessageBox::Information;
        QMessageBox box(icon, QString(), Q(report.text),
                        report.outcome == ValidationDataOutcome::AskToKeep ? QMessageBox::Yes | QMessageBox::No
                                                                           : QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
        QVERIFY(box.grab().save(QStringLiteral("%1/revocation-%2-%3.png").arg(folder, QLatin1String(name), suffix)));
        box.close();
      }
      const std::pair<fs::path, const char*> pages[] = {{complete, "complete"}, {incomplete, "incomplete"}};
      for (const auto& [file, name] : pages) {
        CPropertyEasyAppend page(*m_host, nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
        QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
        AskToReplaceSource(page);
        SelectSignature(page, {0});
        auto* note = Child<QLabel>(&page, kAppendDataNote);
        QVERIFY(note->heightForWidth(note->width()) <= note->height());
        QVERIFY(page.grab().save(QStringLiteral("%1/revocation-page-%2-%3.png").arg(folder, QLatin1String(name), suffix)));
        page.close();
      }
    }
    frametest::UseLanguage(0);
    LoadQtTranslations(0);
  }

 private:
  // Validation data (as the ordering places them) of the test PKI's signer with its chain and
  // the authority, an hour back: the root's CRL covers the issuing CA, a good answer the
  // authority; the signer has an "unknown" answer, a list of its issuer that ended, or nothing.
  std::optional<SignatureValidationData> UncoveredSignerData(bool unknownAnswer, bool staleCrl) const {
    const fs::path& pki = m_fixture->Pki();
    const auto intermediate = revocationtest::ReadCertificate(pki / "intermediate.crt");
    const auto intermediateKey = revocationtest::ReadKey(pki / "intermediate.key");
    const auto root = revocationtest::ReadCertificate(pki / "root.crt");
    const auto rootKey = revocationtest::ReadKey(pki / "root.key");
    const auto signer = revocationtest::ReadCertificate(pki / "signer.crt");
    const auto authority = revocationtest::ReadCertificate(pki / "tsa.crt");
    if (!intermediate || !intermediateKey || !root || !rootKey || !signer || !authority) {
      return std::nullopt;
    }
    const std::time_t t = std::time(nullptr) - 60 * 60;
    // The signer's chain, then the authority, whose issuer stands in it.
    std::vector<ValidationDataItem> certificates(4);
    const int32_t kinds[] = {0, 2, 3, 1};
    const X509* made[] = {signer.get(), intermediate.get(), root.get(), authority.get()};
    for (size_t i = 0; i < certificates.size(); ++i) {
      certificates[i].kind = kinds[i];
      certificates[i].subjectName = U16(std::to_string(i));
      unsigned char* der = nullptr;
      const int length = i2d_X509(made[i], &der);
      certificates[i].der.assign(der, der + std::max(length, 0));
      OPENSSL_free(der);
    }
    certificates[0].subjectName = u"Jan Kowalski";
    certificates[3].issuerParts = {"issuing"};
    certificates[1].subjectParts = {"issuing"};
    std::vector<ValidationDataItem> crls(1);
    crls[0].kind = 1;
    crls[0].der = revocationtest::MakeCrl(root.get(), rootKey.get(), t - kDay, t + kDay);
    if (staleCrl) {
      ValidationDataItem stale;
      stale.kind = 0;
      stale.der = revocationtest::MakeCrl(intermediate.get(), intermediateKey.get(), t - 3 * kDay, t - kDay);
      crls.insert(crls.begin(), stale);
    }
    std::vector<ValidationDataItem> ocsps(1);
    ocsps[0].kind = 3;
    ocsps[0].der = revocationtest::MakeOcspAnswer(authority.get(), intermediate.get(), intermediateKey.get(),
                                                  {V_OCSP_CERTSTATUS_GOOD, t - 60, std::nullopt, 0});
    if (unknownAnswer) {
      ValidationDataItem unknown;
      unknown.kind = 0;
      unknown.der = revocationtest::MakeOcspAnswer(signer.get(), intermediate.get(), intermediateKey.get(),
                                                   {V_OCSP_CERTSTATUS_UNKNOWN, t - 60, std::nullopt, 0});
      ocsps.push_back(unknown);
    }
    return SignatureValidationData{certificates, crls, ocsps, t};
  }

  // The file loaded on a new extension page, the signature chosen and extended to the target:
  // whether the run ended within the deadline.
  bool RunOnSignature(const fs::path& file, int signature, const QString& target) {
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    const bool loaded = page.LoadSignedFile(U16(file), true) >= 0;
    if (loaded) {
      AskToReplaceSource(page);
    }
    if (loaded) {
      SelectSignature(page, {signature});
      auto* list = Child<QComboBox>(&page, kAppendTargets);
      list->setCurrentIndex(list->findText(target));
    }
    const bool ran = loaded && Child<QComboBox>(&page, kAppendTargets)->currentText() == target &&
                     RunPage(page);
    page.close();
    return ran;
  }

  static bool RunPage(CPropertyEasyAppend& page) {
    page.OnBnClickedButton1();
    return QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kRunDeadlineMs);
  }

  // The user asks for the source file to be replaced: box 1020 starts unticked.
  static void AskToReplaceSource(CPropertyEasyAppend& page) {
    auto* box = Child<QCheckBox>(&page, kAppendReplaceSource);
    if (box->isEnabled() && !box->isChecked()) {
      frametest::ClickCheck(*box);
    }
  }

  static void SelectSignature(CPropertyEasyAppend& page, std::initializer_list<int> positions) {
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    ClickItem(tree, TreeItem(tree, positions));
  }

  // The file signed on a new simple signing page with the certificate as a document of that
  // kind, the first time-stamp server chosen: whether the request ended within the deadline.
  bool SignOnSigningPage(const std::vector<uint8_t>& signer, const fs::path& file, int kind) {
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(signer, DescriptionOf(signer));
    frametest::ClickCheck(*Child<QRadioButton>(&page, (std::string(kEasyKindPrefix) + std::to_string(kind)).c_str()));
    QTest::keyClicks(Child<QLineEdit>(&page, kEasyFile), Q(U16(file)));
    Child<QComboBox>(&page, kEasyTsaList)->setCurrentIndex(0);
    page.OnCbnSelchangeCombo6();
    page.OnBnClickedButton1();
    const bool ended = QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kRunDeadlineMs);
    page.close();
    return ended;
  }

  // The document with signature 0 stamped by the shared root's authority.
  std::string Stamped(const std::string& document) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str()) ||
        !x.XadesTSign(0, "", g_pki->TsaUrl(RandomTag("picture")).c_str(), nullptr, nullptr)) {
      return {};
    }
    return engtest::Signed(x);
  }

  // The document with the validation data of signature 0 from the stores and the responders.
  static std::string WithValidationData(const std::string& document) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str()) || !x.AddXadesXL(0, "", 0, "")) {
      return {};
    }
    return engtest::Signed(x);
  }

  // The signature time stamp's time of the document's first signature.
  static std::optional<std::time_t> StampTime(const std::string& document) {
    AnalizeSign analysis(1, U16(document));
    const std::u16string stamp = analysis.GetXadesTTimeStamp(-1);
    return stamp.empty() ? std::nullopt : MomentOfDateText(NarrowFromWide(stamp));
  }

  // The revocation time the issuing CA's database holds for the signer.
  std::time_t RevokedAt(const std::string& name) const {
    const std::string serial = xltest::Trimmed(
        xltest::Tool({"openssl", "x509", "-in", (g_pki->Dir() / (name + ".crt")).string(), "-noout", "-serial"}));
    const std::string index = frametest::ReadFile(g_pki->Dir() / "issuing" / "index.txt");
    const size_t at = index.find("\t" + serial.substr(serial.find('=') + 1) + "\t");
    const size_t line = index.rfind('\n', at) + 1;
    // "R", expiry, then "YYMMDDHHMMSSZ,reason".
    const std::string revoked = index.substr(index.find('\t', index.find('\t', line) + 1) + 1, 12);
    std::tm calendar{};
    std::sscanf(revoked.c_str(), "%2d%2d%2d%2d%2d%2d", &calendar.tm_year, &calendar.tm_mon, &calendar.tm_mday,
                &calendar.tm_hour, &calendar.tm_min, &calendar.tm_sec);
    calendar.tm_year += 100;
    calendar.tm_mon -= 1;
    return timegm(&calendar);
  }

  // True when the text is what `expected` makes of a signature time between `from` and `to`.
  static bool ToldForTimeWithin(const std::u16string& text, std::time_t from, std::time_t to,
                                const std::function<std::u16string(std::time_t)>& expected) {
    for (std::time_t t = from; t <= to; ++t) {
      if (text == expected(t)) {
        return true;
      }
    }
    qWarning("%s", qPrintable(Q(text)));
    return false;
  }

  // A verification run over signature 0 of the file at its time stamp's time, as the page starts
  // it; every question is answered as the user's cancel and recorded.
  struct WorkerRun {
    std::shared_ptr<VerifyJob> job;
    std::vector<int32_t> questions;
  };
  WorkerRun VerifiedByTheWorker(const fs::path& file, int32_t useOcsp) {
    WorkerRun run{std::make_shared<VerifyJob>(), {}};
    const std::string text = frametest::ReadFile(file);
    run.job->documentText = U16(text);
    run.job->signatureFilePath = U16(file);
    run.job->useOcsp = useOcsp;
    run.job->app = &m_host->app;
    run.job->result.verificationDate = AnalizeSign(1, U16(text)).GetXadesTTimeStamp(-1);
    // The schemas the run's schema check reads from the (test's own) program folder.
    const fs::path schemas = fs::path(NarrowFromWide(g_szProgramDir)) / "korvandelData";
    fs::create_directories(schemas);
    for (const char* schema : {"xmldsig-core-schema.xsd", "XAdES.xsd"}) {
      fs::copy_file(fs::path(KZ4_SCHEMA_DIR) / schema, schemas / schema,
                    fs::copy_options::skip_existing);
    }
    VerifyWorkerRun worker(run.job);
    for (;;) {
      int32_t state = kVerifyWorking;
      const bool changed = QTest::qWaitFor(
          [&] {
            state = run.job->state.load(std::memory_order_acquire);
            return state == kVerifyWaiting || IsFinalVerifyState(state);
          },
          kz4test::kRunDeadlineMs);
      if (!changed || state != kVerifyWaiting || run.questions.size() > 10) {
        break;
      }
      run.questions.push_back(run.job->step.load(std::memory_order_acquire));
      AnswerCancelled(*run.job);
    }
    worker.Close();
    return run;
  }

  // The verification's status of the signer's certificate at the stamp's time, from the stores.
  static int VerifiedAtStampTime(const fs::path& file) {
    AnalizeSign analysis(0, U16("file://" + file.string()));
    const std::u16string stamp = analysis.GetXadesTTimeStamp(-1);
    return analysis.VerifyCertificate(stamp);
  }

  std::vector<uint8_t> Der(const std::string& file) const {
    const xltest::Bytes bytes = g_pki->Bytes(file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // The part of the document from the signature element with the Id to the end tag that closes it.
  static std::string SignatureElementOf(const std::string& document, const std::string& id) {
    const size_t at = document.rfind("<ds:Signature ", document.find("Id=\"" + id + "\""));
    size_t depth = 0;
    for (size_t position = at; at != std::string::npos && position < document.size();) {
      const size_t open = document.find("<ds:Signature ", position + 1);
      const size_t close = document.find("</ds:Signature>", position + 1);
      if (close == std::string::npos) {
        break;
      }
      if (open != std::string::npos && open < close) {
        ++depth;
        position = open;
      } else if (depth-- == 0) {
        return document.substr(at, close + 15 - at);
      } else {
        position = close;
      }
    }
    return {};
  }

  // xadesjs's enveloped XAdES-BES by the good signer; empty when xadesjs cannot be installed.
  std::string XadesjsSigned() {
    const fs::path output = m_work->path() / "xadesjs-signed.xml";
    const kz4test::ProcessResult made = kz4test::RunProcess(
        {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs.mjs",
         (g_pki->Dir() / (std::string(kSigner) + ".p8.der")).string(),
         (g_pki->Dir() / (std::string(kSigner) + ".der")).string(), output.string()});
    if (made.exitCode == xltest::kNoRegistry) {
      return {};
    }
    return made.exitCode == 0 ? frametest::ReadFile(output) : std::string();
  }

  // xmlsec1 verifies each signature of `ids` with the shared root trusted (files signed by
  // reference found beside the signature file, the Id of xadesjs's signed element declared), and
  // the engine verifies every signature of the file.
  void CheckVerifiesUnderSharedRoot(const fs::path& file, const std::vector<std::string>& ids) {
    QVERIFY(!ids.empty());
    std::vector<std::string> options = {
        "--trusted-pem", (g_pki->Dir() / "root" / "ca.crt").string(), "--untrusted-pem",
        (g_pki->Dir() / "issuing" / "ca.crt").string(), "--id-attr:Id", std::string(xltest::kXadesNs) + ":SignedProperties",
        "--id-attr:Id", std::string(xltest::kDsigNs) + ":Object", "--id-attr:Id", std::string(xltest::kDsigNs) + ":Signature",
        "--id-attr:Id", std::string(xltest::kDsigNs) + ":SignatureValue", "--id-attr:Id", "urn:a:Data"};
    const std::string text = frametest::ReadFile(file);
    const std::regex reference("<ds:Reference [^>]*URI=\"([^\"#][^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
      // xmlsec1 matches the map against the unescaped address.
      const std::string name = NarrowFromWide(PercentDecode(U16(std::string((*it)[1]))));
      options.insert(options.end(), {"--url-map:" + name, (file.parent_path() / name).string()});
    }
    for (const std::string& id : ids) {
      std::vector<std::string> argv = {"xmlsec1", "--verify"};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.insert(argv.end(), {"--node-id", id, file.string()});
      const kz4test::ProcessResult xmlsec = kz4test::RunProcess(argv);
      QVERIFY2(xmlsec.exitCode == 0, (id + ": " + xmlsec.err).c_str());
    }
    AnalizeSign engine;
    engine.m_strSignaturePath = U16(file);
    QCOMPARE(engine.SetSign(0, U16("file://" + file.string())), 0);
    QCOMPARE(engine.ReadSignedFile(), 0);
    for (int i = 0; i < engine.GetNumberOfSign(); ++i) {
      const int verified = engine.VerifySignature(i);
      ErrorDescription error;
      engine.GetErrorDesc(error);
      QVERIFY2(verified == 0, NarrowFromWide(error.libraryText + u" " + error.hexCode).c_str());
    }
  }

  std::string m_tag;
};

QTEST_MAIN(RevocationPagesTest)
#include "RevocationPagesTest.moc"
