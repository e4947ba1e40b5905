// The verification page's details and report on whether the signer's certificate is qualified
// when the settings take the national trusted list, served on loopback and naming the test PKI's
// intermediate as a granted CA/QC service: a list in date makes the signer (QcCompliance, QcType
// esign) qualified; a list past its next update qualifies nothing, and the details and the report
// say why. Run with the argument "screenshotListPastNextUpdate" under xvfb-run, it writes pictures
// of the page and the report in Polish, English and Russian into the folder
// KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "CPropertyEasyVerify.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "ProgramLook.h"
#include "RunProcess.h"
#include "QtText.h"
#include "ScopedEnv.h"
#include "ScopedHttpSettings.h"
#include "ScriptedDialogServices.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "VerificationPageSupport.h"
#include "VerifyFindings.h"
#include "WaitDeadline.h"
#include "Base64.h"

namespace {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;
using kz4test::kRunDeadlineMs;

constexpr int kNationalListSource = 0;
constexpr int kDetailsQualified = 85;
constexpr int kDetailsNotQualified = 86;

std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random());
}

std::string Iso(std::time_t at) {
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
  return text;
}

// A trusted list (the "tsl" prefix) with one CA/QC service granted since 2016 listing the
// certificate text, its next update `days` from now, and an enveloped signature template.
std::string ListDocument(const std::string& certificate, int days) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\" "
         "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
         "<tsl:SchemeInformation><tsl:TSLVersionIdentifier>5</tsl:TSLVersionIdentifier>"
         "<tsl:NextUpdate><tsl:dateTime>" + Iso(std::time(nullptr) + days * 86400L) +
         "</tsl:dateTime></tsl:NextUpdate></tsl:SchemeInformation><tsl:TrustServiceProviderList>"
         "<tsl:TrustServiceProvider><tsl:TSPServices><tsl:TSPService><tsl:ServiceInformation>"
         "<tsl:ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/Svctype/CA/QC</tsl:ServiceTypeIdentifier>"
         "<tsl:ServiceStatus>http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted</tsl:ServiceStatus>"
         "<tsl:StatusStartingTime>2016-07-01T00:00:00Z</tsl:StatusStartingTime>"
         "<tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509Certificate>" + certificate +
         "</tsl:X509Certificate></tsl:DigitalId></tsl:ServiceDigitalIdentity></tsl:ServiceInformation>"
         "</tsl:TSPService></tsl:TSPServices></tsl:TrustServiceProvider></tsl:TrustServiceProviderList>"
         "<ds:Signature><ds:SignedInfo>"
         "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
         "<ds:Reference URI=\"\"><ds:Transforms>"
         "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "</ds:Transforms><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
         "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
         "<ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature></tsl:TrustServiceStatusList>\n";
}

// The list operator: a key and a self-signed certificate of its own, signing with xmlsec1.
class ListOperator {
 public:
  ListOperator() {
    m_made = kz4test::RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                  Key(), "-subj", "/C=PL/CN=KZ4 Page Operator", "-days", "30", "-out",
                                  Cert()})
                 .exitCode == 0;
  }
  bool Made() const { return m_made; }
  std::string Cert() const { return (m_dir.path() / "cert.pem").string(); }
  std::string Sign(const std::string& document) const {
    const fs::path in = m_dir.WriteFile("list.tmpl.xml", document);
    const fs::path out = m_dir.path() / "list.xml";
    const kz4test::ProcessResult signedList = kz4test::RunProcess(
        {"xmlsec1", "--sign", "--privkey-pem", Key() + "," + Cert(), "--output", out.string(), in.string()});
    return signedList.exitCode == 0 ? kz4test::ReadFileBytes(out) : std::string();
  }

 private:
  std::string Key() const { return (m_dir.path() / "key.pem").string(); }
  kz4test::TempDir m_dir;
  bool m_made = false;
};

}  // namespace

class QualifiedListPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    m_operator = std::make_unique<ListOperator>();
    QVERIFY(m_operator->Made());
  }
  void cleanupTestCase() { m_operator.reset(); }

  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    const auto ports = kz4test::HttpPorts();
    if (!ports) {
      QSKIP("loopback HTTP server not running");
    }
    m_https = "https://127.0.0.1:" + std::to_string(ports->https);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_work = std::make_unique<kz4test::TempDir>();
    verifypagetest::CopySchemas(m_fixture->Folders().program());
    verifypagetest::AddCrl(*m_fixture, "crl-root.crl.der");
    verifypagetest::AddCrl(*m_fixture, "crl-intermediate.crl.der");
    m_host->app.m_nTslMode = kNationalListSource;
    m_signers = std::make_unique<kz4test::ScopedEnv>("KZ4_TSL_SIGNER_CERTS", m_operator->Cert());
    m_noLists = std::make_unique<kz4test::ScopedEnv>("KZ4_TSL_LIST_OF_LISTS_URL", "https://127.0.0.1:1/lotl.xml");
    m_trust = std::make_unique<kz4test::ScopedHttpSettings>([this](kz4::http::HttpSettings& settings) {
      settings.caFile = (m_fixture->Pki() / "ca-bundle.crt").string();
    });
  }

  void cleanup() {
    m_national.reset();
    m_list.reset();
    m_trust.reset();
    m_noLists.reset();
    m_signers.reset();
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void detailsAndReportSayWhetherQualified_data() {
    QTest::addColumn<int>("nextUpdateDays");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("qualified");
    QTest::newRow("list in date, Polish") << 30 << 0 << true;
    QTest::newRow("list past its next update, Polish") << -1 << 0 << false;
    QTest::newRow("list past its next update, English") << -1 << 2 << false;
    QTest::newRow("list past its next update, Russian") << -1 << 1 << false;
  }

  // The details of the verified signature and the run's report give the one answer; a list past
  // its next update is named in both, in the page's language.
  void detailsAndReportSayWhetherQualified() {
    QFETCH(int, nextUpdateDays);
    QFETCH(int, language);
    QFETCH(bool, qualified);
    frametest::UseLanguage(language);
    ServeNationalList(nextUpdateDays);
    std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage();
    QVERIFY(page != nullptr);
    // The details: "qualified", or "not qualified" with the short note under it.
    const QStringList details = verifypagetest::DetailsText(*page, 0).split('\n');
    const QString verdictLine = Q(VerifyText(qualified ? kDetailsQualified : kDetailsNotQualified));
    const qsizetype at = details.indexOf(verdictLine);
    QVERIFY2(at >= 0, qPrintable(details.join('|')));
    const QString note = Q(RevocationDataText(RevocationDataLine::kListOutdatedNote));
    QCOMPARE(details.contains(note), !qualified);
    if (!qualified) {
      QCOMPARE(details.value(at + 1), note);
    }
    // The report: "qualified", or the sentence on the out-of-date list.
    const QString expected =
        Q(qualified ? VerifyText(kDetailsQualified) : RevocationDataText(RevocationDataLine::kListPastNextUpdate));
    const QString report = verifypagetest::RunReportHtml(*page);
    QVERIFY2(report.contains(expected.toHtmlEscaped()), qPrintable(report));
    page->close();
    frametest::UseLanguage(0);
  }

  // In Polish, English and Russian: the page's details and the report of a signature verified
  // with the national list past its next update.
  void screenshotListPastNextUpdate() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QDir().mkpath(folder);
    UseProgramFont();
    ServeNationalList(-1);
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      std::unique_ptr<CPropertyEasyVerify> page = VerifiedPage();
      QVERIFY(page != nullptr);
      verifypagetest::DetailsText(*page, 0);
      QVERIFY(page->grab().save(
          QStringLiteral("%1/verification-list-past-next-update-%2.png").arg(folder, QLatin1String(suffix))));
      QVERIFY(verifypagetest::SaveRunReportPicture(
          *page, QStringLiteral("%1/verification-list-past-next-update-report-%2.png").arg(folder, QLatin1String(suffix))));
      page->close();
    }
    frametest::UseLanguage(0);
  }

 private:
  // The national list naming the intermediate as a CA/QC service granted long ago, its next
  // update `days` from now, served and set as the national list's address.
  void ServeNationalList(int days) {
    const std::string intermediate = kz4::base64::Encode(m_fixture->Der("intermediate"));
    m_national.reset();
    const std::string list = m_operator->Sign(ListDocument(intermediate, days));
    QVERIFY(!list.empty());
    m_list = std::make_unique<kz4test::ServedFile>("national-tsl.xml", list);
    m_national = std::make_unique<kz4test::ScopedEnv>("KZ4_TSL_NATIONAL_URL", m_https + m_list->path());
  }

  // A page with one BES signature of the test PKI's signer loaded, ticked and verified at the
  // current time; null when the signature could not be made or the run did not end.
  std::unique_ptr<CPropertyEasyVerify> VerifiedPage() {
    const fs::path folder = m_work->path() / RandomTag("kwalifikowany");
    fs::create_directories(folder);
    KZ4XAdES x;
    if (!x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>") ||
        !x.SetCertificateSHA1_2(NarrowFromWide(verifypagetest::SignerThumbprint(*m_fixture)).c_str()) ||
        !x.SignEx(0, "", "", 1, 0, 2)) {
      return nullptr;
    }
    const fs::path file = folder / "faktura.xades";
    frametest::WriteBytes(file, engtest::Signed(x));
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    if (!page->LoadSignatureFile(ToU16(QString::fromStdString(file.string())))) {
      return nullptr;
    }
    Child<QTreeWidget>(page.get(), kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    const QDateTime now = QDateTime::currentDateTime();
    Child<QDateEdit>(page.get(), kVerifyDate)->setDate(now.date());
    Child<QTimeEdit>(page.get(), kVerifyTime)
        ->setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    page->OnVerify();
    if (!QTest::qWaitFor([&] { return !page->WorkerRunning() && m_host->navigation; }, kRunDeadlineMs)) {
      return nullptr;
    }
    return page;
  }

  std::unique_ptr<ListOperator> m_operator;
  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
  std::unique_ptr<kz4test::ScopedEnv> m_signers;
  std::unique_ptr<kz4test::ScopedEnv> m_noLists;
  std::unique_ptr<kz4test::ScopedHttpSettings> m_trust;
  std::unique_ptr<kz4test::ServedFile> m_list;
  std::unique_ptr<kz4test::ScopedEnv> m_national;
  std::string m_https;
};

QTEST_MAIN(QualifiedListPageTest)
#include "QualifiedListPageTest.moc"
