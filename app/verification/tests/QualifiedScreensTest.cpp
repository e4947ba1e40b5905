// One answer on "qualified" on every screen: the signing question ("equivalent to a handwritten
// signature"), the verification run's findings and the page's details, the details report and
// the printed footer, for a BES signature of the test PKI's signer (QcCompliance, QcType esign)
// under each source of qualified CAs: the carried CA certificates and a national trusted list
// served on loopback.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "CertificateStatusSupport.h"
#include "CrlContext.h"
#include "CurrentScreenTexts.h"
#include "MomentTexts.h"
#include "NodeDetails.h"
#include "PrintFooter.h"
#include "ScopedHttpSettings.h"
#include "ServedFile.h"
#include "SignatureNode.h"
#include "TestEnv.h"
#include "TrustedListFixtures.h"
#include "VerificationReport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"

namespace {

namespace fs = std::filesystem;

// The two source values are written to m_app.m_nTslMode by each row. The four numbers after them
// are VerifyText indexes: the footer and the details word the same verdict differently, so each
// has its own pair.
constexpr int kNationalListSource = 0;
constexpr int kCarriedSource = 2;
constexpr int kFooterQualified = 74;
constexpr int kFooterNotQualified = 75;
constexpr int kDetailsQualified = 85;
constexpr int kDetailsNotQualified = 86;

// The finding expected in the run. The outdated list has its own value because its verdict is also
// "not qualified" while the line shown differs.
enum class Line { kQualified, kNotQualified, kListPastNextUpdate };

// One source of qualified CAs and the answer it must lead to. qualified drives the signing
// question, the details and the footer; line drives the finding and the report.
struct ScreenRow {
  const char* label;
  int source;               // the settings' trusted-list source
  bool carriedIntermediate;  // the intermediate among the carried qualified CAs
  const char* list;         // the national list's service extensions; null: no list served
  long nextUpdateDays;
  bool qualified;
  Line line;
};

class QualifiedScreensTest : public verifytest::CertificateStatusFixture {
 protected:
  // GoogleTest calls this before it constructs the suite's first fixture. That order matters,
  // because the initializer of m_signers dereferences s_operator.
  static void SetUpTestSuite() { s_operator = new tslfix::ListSigner("KZ4 Screens Operator"); }
  static void TearDownTestSuite() {
    delete s_operator;
    s_operator = nullptr;
  }

  void SetUp() override {
    CertificateStatusFixture::SetUp();
    // A skip inside the base SetUp only returns from that function, so without this check the
    // set-up here would go on.
    if (IsSkipped()) {
      return;
    }
    const auto ports = kz4test::HttpPorts();
    if (!ports) {
      GTEST_SKIP() << "loopback HTTP server not running";
    }
    m_https = "https://127.0.0.1:" + std::to_string(ports->https);
    m_trust.emplace([this](kz4::http::HttpSettings& settings) {
      settings.caFile = (m_pki / "ca-bundle.crt").string();
    });
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
    for (const char* crl : {"crl-root.crl.der", "crl-intermediate.crl.der"}) {
      auto ca = kz4::certstore::FolderStore::Open("CA");
      ASSERT_NE(ca, nullptr);
      ca->AddCrl(kz4::certstore::CrlContext::FromDer(Pki(crl)));
    }
  }

  // The national list naming the intermediate as a CA/QC service granted long ago.
  std::string NationalList(const std::string& extensions, long nextUpdateDays) const {
    // The extensions go inside the same ServiceInformation as the certificate, so they apply to
    // this one service. An empty string leaves a plain service with only its status and identity.
    const std::string service =
        "<tsl:TrustServiceProvider><tsl:TSPServices><tsl:TSPService><tsl:ServiceInformation>" +
        tslfix::StatusElements({}) + extensions +
        "<tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509Certificate>" +
        kz4test::Base64Of(Pki("intermediate.der")) +
        "</tsl:X509Certificate></tsl:DigitalId></tsl:ServiceDigitalIdentity>"
        "</tsl:ServiceInformation></tsl:TSPService></tsl:TSPServices></tsl:TrustServiceProvider>";
    // Signed with the key holder whose certificate m_signers names in KZ4_TSL_SIGNER_CERTS; the
    // two must stay the same operator.
    return s_operator->Sign(tslfix::ListDocument(tslfix::NextUpdate(nextUpdateDays), service));
  }

  static tslfix::ListSigner* s_operator;
  std::string m_https;
  kz4test::ScopedEnv m_signers{"KZ4_TSL_SIGNER_CERTS", s_operator->cert().string()};
  // Port 1 on loopback stands in for the list of lists, which keeps the test off the public
  // network.
  kz4test::ScopedEnv m_noLists{"KZ4_TSL_LIST_OF_LISTS_URL", "https://127.0.0.1:1/lotl.xml"};
  // The loopback HTTPS server's CA, once m_pki is known (the HTTP settings are read once a
  // process, so they are changed, not the environment).
  std::optional<kz4test::ScopedHttpSettings> m_trust;
};

tslfix::ListSigner* QualifiedScreensTest::s_operator = nullptr;

// Marks as NotQualified the certificates that meet the criteria, here a key usage with the
// nonRepudiation bit set. The service itself stays granted, so only the qualifier separates this
// row from the one before it.
constexpr char kNotQualifiedQualifier[] =
    "<tsl:ServiceInformationExtensions><tsl:Extension Critical=\"true\">"
    "<ecc:Qualifications xmlns:ecc=\"http://uri.etsi.org/TrstSvc/SvcInfoExt/"
    "eSigDir-1999-93-EC-TrustedList/#\"><ecc:QualificationElement><ecc:Qualifiers>"
    "<ecc:Qualifier uri=\"http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/NotQualified\"/>"
    "</ecc:Qualifiers><ecc:CriteriaList assert=\"atLeastOne\"><ecc:KeyUsage>"
    "<ecc:KeyUsageBit name=\"nonRepudiation\">true</ecc:KeyUsageBit></ecc:KeyUsage>"
    "</ecc:CriteriaList></ecc:QualificationElement></ecc:Qualifications>"
    "</tsl:Extension></tsl:ServiceInformationExtensions>";

TEST_F(QualifiedScreensTest, EveryScreenGivesTheOneAnswer) {
  const ScreenRow rows[] = {
      {"carried CA issued the signer", kCarriedSource, true, nullptr, 0, true, Line::kQualified},
      {"no carried qualified CA issued the signer", kCarriedSource, false, nullptr, 0, false,
       Line::kNotQualified},
      {"national list: CA/QC granted", kNationalListSource, false, "", 30, true, Line::kQualified},
      {"national list: qualifier NotQualified", kNationalListSource, false, kNotQualifiedQualifier,
       30, false, Line::kNotQualified},
      {"national list past its next update", kNationalListSource, false, "", -1, false,
       Line::kListPastNextUpdate},
  };
  // Signed once for the whole table: the signature is the same in each row, so a different answer
  // can only come from the source of qualified CAs.
  const std::string document = EngineSigned({});
  const std::u16string signer = WideFromNarrow(m_thumbprint);
  for (const ScreenRow& row : rows) {
    SCOPED_TRACE(row.label);
    // The carried folder outlives a row, so the file left by the previous one is removed first.
    // fs::remove just returns false when there is none, as in the first row.
    fs::remove(m_carried.path() / "5001.der");
    if (row.carriedIntermediate) {
      m_carried.WriteFile("5001.der", PkiText("intermediate.der"));
    }
    // Both live for one pass of the loop and are destroyed in reverse order, the setting before
    // the file it points to.
    std::optional<kz4test::ServedFile> list;
    std::optional<kz4test::ScopedEnv> national;
    // Null and "" differ: null serves nothing, while "" serves a list without extensions.
    if (row.list != nullptr) {
      list.emplace("national-tsl.xml", NationalList(row.list, row.nextUpdateDays));
      national.emplace("KZ4_TSL_NATIONAL_URL", m_https + list->path());
    } else {
      national.emplace("KZ4_TSL_NATIONAL_URL", "https://127.0.0.1:1/pl.xml");
    }
    m_app.m_nTslMode = row.source;

    // The signing question: asked only for a qualified certificate.
    const size_t askedBefore = m_dialogs.AskedCount();
    // An answer is queued only where a question is expected; otherwise it would be left over for a
    // later row.
    if (row.qualified) {
      m_dialogs.AddMessageAnswer(MessageAnswer::No);
    }
    AnalizeSign question;
    question.SetApp(&m_app);
    // The count was taken before this call, so the single question allowed below covers both
    // JudgeQualified and IsQualificate.
    const kz4::core::QualifiedVerdict verdict =
        question.JudgeQualified(Pki("signer.der"), u"", kz4::core::QualifiedPurpose::kSignature);
    EXPECT_EQ(verdict.qualified, row.qualified) << verdict.why;
    // Answering No to the question gives 0 for a qualified signer; an unqualified one gives 1 with
    // no question.
    EXPECT_EQ(question.IsQualificate(signer), row.qualified ? 0 : 1);
    EXPECT_EQ(m_dialogs.AskedCount() - askedBefore, row.qualified ? 1u : 0u);

    // The run's findings, which the page lists.
    auto job = std::make_shared<VerifyJob>();
    job->documentText = WideFromNarrow(document);
    // The signature is judged as of now, so a next update of -1 days is already past and one of 30
    // days is still ahead.
    job->result.verificationDate = WideFromNarrow(DateTextOfMoment(std::time(nullptr)));
    job->useOcsp = 0;
    job->app = &m_app;
    verifytest::RunAsPage(job, [](VerifyJob&, int32_t asked) {
      ADD_FAILURE() << "unexpected question " << asked;
    });
    const VerifyResult& result = job->result;
    const std::u16string expectedLine =
        row.line == Line::kListPastNextUpdate
            ? RevocationDataText(RevocationDataLine::kListPastNextUpdate)
            : VerifyText(row.line == Line::kQualified ? verifytext::kQualified
                                                      : verifytext::kNotQualified);
    ASSERT_EQ(result.qualified.size(), 1u);
    EXPECT_EQ(result.qualified.front(), expectedLine);

    // The page's details after the run.
    SignatureNode node;
    // Starts as the opposite of the expected value, so the check passes only if
    // TakeRunQualification really overwrites it.
    node.qualified = !row.qualified;
    TakeRunQualification(node, result);
    // An outdated list has no details text of its own: the "not qualified" text is expected, with
    // the note beside it.
    const std::u16string details = VerifyText(row.qualified ? kDetailsQualified : kDetailsNotQualified);
    const std::u16string note = RevocationDataText(RevocationDataLine::kListOutdatedNote);
    bool shown = false;
    bool noted = false;
    for (const DetailsLine& line : NodeDetailsLines(node)) {
      shown = shown || line.text == details;
      noted = noted || line.text == note;
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(noted, row.line == Line::kListPastNextUpdate);

    // The details report and the printed footer.
    const std::u16string report = VerificationReport::InCurrentLanguage().Build(result);
    EXPECT_NE(report.find(expectedLine), std::u16string::npos);
    // Read once and passed to both sides, so a change of day between two readings cannot make the
    // footers differ.
    const UtcDay day = TodayUtc();
    ASSERT_FALSE(result.signerSubject.empty());
    EXPECT_EQ(PrintFooterOf(result, day),
              FormatPrintFooter(
                  VerifyText(row.qualified ? kFooterQualified : kFooterNotQualified),
                  result.signerSubject.front(), day));
  }
}

}  // namespace
