// The verification page on an archived signature (XAdES-A) whose revocation lists expired after
// it was archived, under the offscreen platform, with the test PKI's signer in a store of the
// test's own and no revocation list in any store. The signature's time stamp is made three days
// back and its archive stamp two days back, each by its member running under a clock set back
// that far (StampedBack.h) and the loopback authority dating its token then; the CRLs the
// signature carries (the intermediate's and the root's, signed with the test PKI's keys) ran
// from ten days back to one day back, so they were current when it was stamped and archived and
// have expired since.
// Verified at the current time, as "Insert current date" sets it, the page asks for fresh lists;
// the questions cancelled, the verdict stays open and says why and which time settles it with the
// data the signature carries: its time stamp's, which the page set when the file was loaded.
// Verified at that time the signature is valid, and nothing is asked. Run with the argument
// "screenshotSettlingTime" under xvfb-run, it writes pictures in Polish, English and Russian into
// the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CDialogDesc.h"
#include "CDialogGetCrl.h"
#include "CPropertyEasyVerify.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "EngineTestText.h"
#include "ErrorDescription.h"
#include "KZ4XAdES.h"
#include "OpenSslOwned.h"
#include "ProgramLook.h"
#include "QtText.h"
#include "ScriptedDialogServices.h"
#include "ShownLocalTime.h"
#include "StampedBack.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "VerificationPageSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "WaitDeadline.h"
#include "common/Base64Text.h"

namespace {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;
using kz4test::kRunDeadlineMs;

constexpr long kDay = 24 * 60 * 60;
// The report's heading of its first section, the schema check.
constexpr int kSchemaHeading = 7;
// When the carried CRLs ran, and when the authority dated the stamps, counted back from now.
constexpr long kCrlIssuedDaysBack = 10;
constexpr long kCrlExpiredDaysBack = 1;
constexpr long kTimeStampDaysBack = 3;
constexpr long kArchiveStampDaysBack = 2;
// Where the engine's unsigned signature properties end: the validation values go in front of it.
// A signature without them gets them after its signed properties.
constexpr char kUnsignedEnd[] = "</xades:UnsignedSignatureProperties>";
constexpr char kSignedEnd[] = "</xades:SignedProperties>";
constexpr char kUnsignedStart[] = "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>";

std::u16string T(int entry) { return VerifyText(entry); }
std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }

std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// An empty CRL of the test PKI's CA `issuer` ("intermediate" or "root"), signed with its key,
// current from ten days back to one day back; empty when it cannot be made.
std::string ExpiredCrl(const fs::path& pki, const std::string& issuer) {
  const std::string certificateDer = frametest::ReadFile(pki / (issuer + ".der"));
  const std::string keyDer = frametest::ReadFile(pki / (issuer + ".p8.der"));
  const auto* certificateBytes = reinterpret_cast<const unsigned char*>(certificateDer.data());
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(keyDer.data());
  const kz4::openssl::X509Ptr certificate(
      d2i_X509(nullptr, &certificateBytes, static_cast<long>(certificateDer.size())));
  const kz4::openssl::EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &keyBytes, static_cast<long>(keyDer.size())));
  const kz4::openssl::X509CrlPtr crl(X509_CRL_new());
  if (!certificate || !key || !crl) {
    return {};
  }
  const std::time_t now = std::time(nullptr);
  const kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free> issued(ASN1_TIME_set(nullptr, now - kCrlIssuedDaysBack * kDay));
  const kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free> next(ASN1_TIME_set(nullptr, now - kCrlExpiredDaysBack * kDay));
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(certificate.get()));
  X509_CRL_set1_lastUpdate(crl.get(), issued.get());
  X509_CRL_set1_nextUpdate(crl.get(), next.get());
  if (X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* out = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &out);
  std::string der(reinterpret_cast<const char*>(out), static_cast<size_t>(std::max(length, 0)));
  OPENSSL_free(out);
  return der;
}

// The signature file, beside the file it signs, and the time of its first time stamp as the page
// shows it: the signature time stamp's, or without one the archive stamp's.
struct ArchivedSignature {
  fs::path file;
  std::u16string stampTime;
};

// What a signature of a row holds besides the signer's signature over the file beside it.
struct Stages {
  bool timeStamp = true;  // the signature time stamp
  bool values = true;     // the chain's certificates and the expired CRLs
  bool archive = true;    // the archive stamp over it all
};

}  // namespace

Q_DECLARE_METATYPE(Stages)

class ArchivedSignatureTimeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_work = std::make_unique<kz4test::TempDir>();
    verifypagetest::CopySchemas(m_fixture->Folders().program());
    // The carried CA list; no CRL in any store: only the signature's own lists are at hand.
    m_host->app.m_nTslMode = 2;
  }

  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void currentDateLeavesItOpen_data() {
    QTest::addColumn<Stages>("stages");
    QTest::addColumn<int>("language");
    QTest::newRow("XAdES-A, Polish") << Stages{} << 0;
    QTest::newRow("XAdES-A, English") << Stages{} << 2;
    QTest::newRow("XAdES-A, Russian") << Stages{} << 1;
    QTest::newRow("XAdES-X-L") << Stages{true, true, false} << 0;
    QTest::newRow("XAdES-BES with X-L data and an archive stamp") << Stages{false, true, true} << 0;
  }

  // Verified at the current time the carried lists have expired: the page asks for fresh ones
  // and, cancelled, the verdict is open. Its second line says why and names the first time
  // stamp's time: the signature time stamp's, which the pickers held once the file was loaded, or
  // without one the archive stamp's. The signature value's line is not worded as a verdict; the
  // report says the same. Verified again at the time named, the signature is valid without a
  // question.
  void currentDateLeavesItOpen() {
    QFETCH(Stages, stages);
    QFETCH(int, language);
    frametest::UseLanguage(language);
    const std::optional<ArchivedSignature> made = WriteSignature(stages, RandomTag("archiwum"));
    QVERIFY(made.has_value());
    // The authority dated the first stamp as asked: inside the lists' time, days before now.
    QDateTime stamped = QDateTime::fromString(Q(made->stampTime), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    stamped.setTimeSpec(Qt::UTC);
    const long daysBack = stages.timeStamp ? kTimeStampDaysBack : kArchiveStampDaysBack;
    const qint64 secondsBack = stamped.secsTo(QDateTime::currentDateTimeUtc());
    QVERIFY2(secondsBack > daysBack * kDay - kDay / 2 && secondsBack < daysBack * kDay + kDay / 2,
             qPrintable(Q(made->stampTime)));
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    QVERIFY(page->LoadSignatureFile(U16(made->file.string())));
    if (stages.timeStamp) {
      QCOMPARE(PickedTime(*page), Q(made->stampTime));
    }

    QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyNow), Qt::LeftButton);
    const QString now = PickedTime(*page);
    QVERIFY(now != Q(made->stampTime));
    const int asked = VerifyCancellingCrlQuestions(*page);
    QVERIFY2(asked >= 1, qPrintable(QString::number(asked)));
    const QString summary = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
    const QStringList lines = summary.split('\n');
    QVERIFY2(lines.size() > 2, qPrintable(summary));
    QCOMPARE(lines[0], Q(T(58)));
    const std::u16string settling = SettlingTimeText(ToU16(now), made->stampTime);
    QCOMPARE(lines[1], Q(settling));
    QCOMPARE(lines[2], Q(T(61)));
    QVERIFY2(!summary.contains(Q(T(57))), qPrintable(summary));
    QVERIFY(!page->Verdict().AllValid());
    QCOMPARE(Q(page->CurrentJob()->result.settlingTimeNote), Q(settling));
    // The signature's details tell the same lines.
    QCOMPARE(page->Nodes()[0].resultLines.at(1), settling);
    // The report opens with the same verdict, the same line under it, before the signature's
    // sections.
    const QString report = ReportHtml(*page);
    const qsizetype verdictAt = report.indexOf(Q(HtmlEscaped(T(58))));
    const qsizetype settlingAt = report.indexOf(Q(HtmlEscaped(settling)));
    QVERIFY2(verdictAt >= 0 && settlingAt > verdictAt, qPrintable(report));
    QVERIFY(settlingAt < report.indexOf(Q(HtmlEscaped(g_pScreenTexts[ScreenTextKind::DialogDesc][kSchemaHeading].text))));
    // The signature check's own line is the value's, never a verdict of its own.
    QVERIFY2(report.contains(Q(HtmlEscaped(T(31)))) && !report.contains(Q(HtmlEscaped(T(57)))), qPrintable(report));

    // At the time named the signature's own data settle it.
    SetPickedTime(*page, Q(made->stampTime));
    QCOMPARE(VerifyCancellingCrlQuestions(*page), 0);
    const QString settled = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
    QVERIFY2(settled.startsWith(Q(T(57))), qPrintable(settled));
    QVERIFY(page->Verdict().AllValid());
    QCOMPARE(Q(page->CurrentJob()->result.settlingTimeNote), QString());
    page->close();
    frametest::UseLanguage(0);
  }

  // A signature that carries no validation data, left open at the current time: no time is
  // named, for none would settle it with what the signature carries.
  void noTimeNamedWithoutData() {
    const std::optional<ArchivedSignature> made = WriteSignature(Stages{true, false, false}, RandomTag("bez-danych"));
    QVERIFY(made.has_value());
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    QVERIFY(page->LoadSignatureFile(U16(made->file.string())));
    QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyNow), Qt::LeftButton);
    QVERIFY(VerifyCancellingCrlQuestions(*page) >= 1);
    const QString summary = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
    QVERIFY2(summary.startsWith(Q(T(58)) + '\n' + Q(T(61)) + '\n'), qPrintable(summary));
    QCOMPARE(Q(page->CurrentJob()->result.settlingTimeNote), QString());
    page->close();
  }

  void adviceTypedAsItStands_data() {
    QTest::addColumn<QString>("zone");
    QTest::newRow("Los Angeles") << "America/Los_Angeles";
    QTest::newRow("New York") << "America/New_York";
    QTest::newRow("Tokyo") << "Asia/Tokyo";
    QTest::newRow("UTC") << "UTC";
  }

  // West and east of UTC the time the verdict names is the stamp's on the computer's clock with
  // its offset, as the pickers read it: typed into them as it stands, the run judges at the
  // stamp's very second and the signature is valid. The details show the stamp's time and the
  // signing time the same way.
  void adviceTypedAsItStands() {
    QFETCH(QString, zone);
    const verifypagetest::ScopedZone inZone(zone.toLatin1().constData());
    const std::optional<ArchivedSignature> made = WriteSignature(Stages{}, RandomTag("rada"));
    QVERIFY(made.has_value());
    QDateTime stamped = QDateTime::fromString(Q(made->stampTime), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    stamped.setTimeSpec(Qt::UTC);
    const QString shownStamp = QString::fromStdString(kz4test::ShownLocalTime(stamped.toSecsSinceEpoch()));
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    QVERIFY(page->LoadSignatureFile(U16(made->file.string())));
    QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyNow), Qt::LeftButton);
    QVERIFY(VerifyCancellingCrlQuestions(*page) >= 1);
    const QStringList lines = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText().split('\n');
    QVERIFY2(lines.size() > 1 && lines[1].contains(shownStamp), qPrintable(lines.join('\n') + " / " + shownStamp));
    if (zone != "UTC") {
      QVERIFY2(!lines[1].contains(Q(made->stampTime)), qPrintable(lines[1]));
    }
    // The details: the stamp's time and the signing time on the same clock.
    const QString details = verifypagetest::DetailsText(*page, 0);
    QVERIFY2(details.contains(shownStamp), qPrintable(details));
    const QString offset = shownStamp.mid(shownStamp.indexOf(" UTC"));
    QVERIFY2(Q(page->Nodes()[0].signingTime).endsWith(offset), qPrintable(Q(page->Nodes()[0].signingTime)));

    // Typed as the verdict names it: date and clock into the pickers.
    const qsizetype at = lines[1].indexOf(shownStamp);
    const QString clock = lines[1].mid(at, 19);
    Child<QDateEdit>(page.get(), kVerifyDate)->setDate(QDate::fromString(clock.left(10), QStringLiteral("yyyy-MM-dd")));
    Child<QTimeEdit>(page.get(), kVerifyTime)->setTime(QTime::fromString(clock.mid(11), QStringLiteral("HH:mm:ss")));
    QCOMPARE(VerifyCancellingCrlQuestions(*page), 0);
    QCOMPARE(Q(page->RunFindings().at(0)->verificationDate), Q(made->stampTime));
    const QString settled = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
    QVERIFY2(settled.startsWith(Q(T(57))), qPrintable(settled));
    page->close();
  }

  // In Polish, English and Russian: the page after the verification at the current time, with
  // the signature's details, and its report.
  void screenshotSettlingTime() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QDir().mkpath(folder);
    UseProgramFont();
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      const std::optional<ArchivedSignature> made = WriteSignature(Stages{}, RandomTag("obraz"));
      QVERIFY(made.has_value());
      auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
      page->show();
      QVERIFY(QTest::qWaitForWindowExposed(page.get(), kz4test::kWaitDeadlineMs));
      QVERIFY(page->LoadSignatureFile(U16(made->file.string())));
      QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyNow), Qt::LeftButton);
      QVERIFY(VerifyCancellingCrlQuestions(*page) >= 1);
      auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
      tree->setCurrentItem(tree->topLevelItem(0));
      page->OnNMClickTree2(tree->topLevelItem(0));
      // The verdict is longer than the field shows: its scroll bar offers the rest.
      auto* field = Child<QPlainTextEdit>(page.get(), kVerifySummary);
      QTRY_VERIFY_WITH_TIMEOUT(field->verticalScrollBar()->isVisible(), kRunDeadlineMs);
      QVERIFY(page->grab().save(QStringLiteral("%1/verification-settling-time-%2.png").arg(folder, QLatin1String(suffix))));
      QVERIFY(verifypagetest::SaveRunReportPicture(
          *page, QStringLiteral("%1/verification-settling-time-report-%2.png").arg(folder, QLatin1String(suffix))));
      page->close();
    }
    frametest::UseLanguage(0);
  }

 private:
  // The moment the pickers show on the computer's clock, as the page hands it to the run (UTC).
  static QString PickedTime(CPropertyEasyVerify& page) {
    const QDateTime shown(Child<QDateEdit>(&page, kVerifyDate)->date(), Child<QTimeEdit>(&page, kVerifyTime)->time(),
                          Qt::LocalTime);
    return shown.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }

  // Sets the pickers as the user would to a moment written as the run takes it (UTC).
  static void SetPickedTime(CPropertyEasyVerify& page, const QString& time) {
    QDateTime at = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(at.isValid(), qPrintable(time));
    at.setTimeSpec(Qt::UTC);
    const QDateTime local = at.toLocalTime();
    Child<QDateEdit>(&page, kVerifyDate)->setDate(local.date());
    Child<QTimeEdit>(&page, kVerifyTime)->setTime(local.time());
    QCOMPARE(PickedTime(page), time);
  }

  // Ticks the signature and verifies it, cancelling every CRL-address question; the number of
  // questions, -1 when the run does not end.
  int VerifyCancellingCrlQuestions(CPropertyEasyVerify& page) {
    Child<QTreeWidget>(&page, kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    const verifypagetest::CrlQuestionCanceller canceller;
    page.OnVerify();
    const bool ended = QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation; }, kRunDeadlineMs);
    return ended ? canceller.asked : -1;
  }

  // The report of the page's last run, as its window builds it.
  static QString ReportHtml(CPropertyEasyVerify& page) {
    CDialogDesc report(&page);
    report.m_verifyResults = page.RunFindings();
    report.m_runVerdict = &page.Verdict();
    report.open();
    const QString html = Q(report.m_strReport);
    report.reject();
    return html;
  }

  // The signer's signature over "umowa.txt" in a folder of its own, with a time stamp, the
  // validation values and the archive stamp as the stages ask; nothing when a stage failed.
  std::optional<ArchivedSignature> WriteSignature(const Stages& stages, const std::string& folderName) const {
    const fs::path folder = m_work->path() / folderName;
    fs::create_directories(folder);
    const fs::path document = folder / "umowa.txt";
    frametest::WriteBytes(document, "Umowa nr 7/2026\n");
    const std::string address = "file://" + document.string();
    KZ4XAdES signing;
    if (!signing.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, KZ4XADES_HASH_SHA256) ||
        !signing.SetFileToSign(5, "umowa.txt", address.c_str()) ||
        !signing.SetCertificateSHA1_2(NarrowFromWide(verifypagetest::SignerThumbprint(*m_fixture)).c_str()) ||
        !signing.SignEx(0, "", "", 1, 0, 2)) {
      return std::nullopt;
    }
    std::string signature = engtest::Signed(signing);
    // Each stamp is added by its member running that many days back.
    const std::time_t now = std::time(nullptr);
    if (stages.timeStamp) {
      const std::optional<std::string> stamped =
          stampedback::StampedAt('t', signature, now - kTimeStampDaysBack * kDay, RandomTag("t"), folder);
      if (!stamped) {
        return std::nullopt;
      }
      signature = *stamped;
    }
    if (stages.values) {
      const std::string values = ValidationValues();
      if (values.empty()) {
        return std::nullopt;
      }
      // Without a time stamp the engine's signature has no unsigned properties yet.
      signature = stages.timeStamp ? engtest::ReplaceFirst(signature, kUnsignedEnd, values + kUnsignedEnd)
                                   : engtest::ReplaceFirst(signature, kSignedEnd,
                                                           std::string(kSignedEnd) + kUnsignedStart + values +
                                                               kUnsignedEnd + "</xades:UnsignedProperties>");
    }
    if (stages.archive) {
      const std::optional<std::string> archived = stampedback::StampedAt(
          'a', signature, now - kArchiveStampDaysBack * kDay, RandomTag("a"), folder, "umowa.txt", address);
      if (!archived) {
        return std::nullopt;
      }
      signature = *archived;
    }
    ArchivedSignature made{folder / "umowa.txt.xades", {}};
    frametest::WriteBytes(made.file, signature);
    AnalizeSign reader(0, U16("file://" + made.file.string()));
    made.stampTime = reader.GetXadesTTimeStamp(stages.timeStamp ? -1 : 0);
    return made.stampTime.empty() ? std::nullopt : std::optional<ArchivedSignature>(made);
  }

  // The chain's certificates and the CRLs that have expired since, as XAdES-X-L values.
  std::string ValidationValues() const {
    const fs::path& pki = m_fixture->Pki();
    const std::string intermediateCrl = ExpiredCrl(pki, "intermediate");
    const std::string rootCrl = ExpiredCrl(pki, "root");
    if (intermediateCrl.empty() || rootCrl.empty()) {
      return {};
    }
    const auto base64 = [](const std::string& der) { return BytesToBase64Text(frametest::Bytes(der)); };
    std::string certificates;
    for (const char* name : {"signer.der", "intermediate.der", "root.der", "tsa.der"}) {
      certificates += "<xades:EncapsulatedX509Certificate>" + base64(frametest::ReadFile(pki / name)) +
                      "</xades:EncapsulatedX509Certificate>";
    }
    return "<xades:CertificateValues>" + certificates + "</xades:CertificateValues><xades:RevocationValues>"
           "<xades:CRLValues><xades:EncapsulatedCRLValue>" + base64(intermediateCrl) +
           "</xades:EncapsulatedCRLValue><xades:EncapsulatedCRLValue>" + base64(rootCrl) +
           "</xades:EncapsulatedCRLValue></xades:CRLValues></xades:RevocationValues>";
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
};

QTEST_MAIN(ArchivedSignatureTimeTest)
#include "ArchivedSignatureTimeTest.moc"
