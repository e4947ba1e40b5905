// The facade's stages on a worker, as a page runs them: a basic signature made on this thread,
// then the time stamp, the validation data and the archive time stamp each on a worker of the
// stage protocol, against the loopback time-stamp authority and OCSP responder. Every step's
// document is checked by the engine, xmlsec1 and xadesjs.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "SignJob.h"
#include "SignStage.h"
#include "StageTestSupport.h"
#include "SigningTestSupport.h"
#include "TsaEntry.h"
#include "ValidationDataTestSupport.h"

namespace {

namespace fs = std::filesystem;

class SignStageChainTest : public signingtest::SigningTest {
 protected:
  void SetUp() override {
    SigningTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto tsa = kz4test::ResponderPort("tsa");
    const auto ocsp = kz4test::ResponderPort("ocsp");
    if (!tsa || !ocsp) {
      GTEST_SKIP() << "loopback time-stamp authority or OCSP responder not running";
    }
    signingtest::TestApplication();
    m_tsaPort = *tsa;
    // A signer whose certificate names the running OCSP responder, in a store that also holds
    // the chain and the CRLs of the test PKI.
    m_signer = xltest::MakeSigner(m_pki, m_dir.path(), "Podpis Etapy", xltest::IndexEntry::kGood,
                                  *ocsp);
    m_chain = std::make_unique<xltest::ChainStore>(m_pki, m_signer);
  }

  void TearDown() override {
    m_chain.reset();
    SigningTest::TearDown();
  }

  // Runs one stage on a worker and waits for the page's timer to collect it.
  SignStageOutcome RunStage(SignStageRunner& runner, const SignStageWork& work, int step) {
    m_outcome.reset();
    EXPECT_TRUE(runner.Start(m_job, work, step));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_outcome.has_value(); }, signingtest::kStageDeadlineMs));
    return m_outcome.value_or(SignStageOutcome::Failed);
  }

  std::string Signed() const { return NarrowFromWide(m_job->m_sign.m_strSigned); }

  int m_tsaPort = 0;
  xltest::Signer m_signer;
  std::unique_ptr<xltest::ChainStore> m_chain;
  std::shared_ptr<SignJob> m_job;
  TsaEntry m_tsaEntry;
  std::optional<SignStageOutcome> m_outcome;
};

TEST_F(SignStageChainTest, TimeStampValidationDataAndArchiveOnWorkers) {
  m_job = std::make_shared<SignJob>(*m_app);
  SignStageRunner runner([this](int, SignStageOutcome outcome) { m_outcome = outcome; });

  // The basic signature, on this thread as the pages make it.
  Sign& sign = m_job->m_sign;
  sign.Active();
  const fs::path xml = m_dir.WriteFile("deklaracja.xml", "<Deklaracja><Rok>2026</Rok></Deklaracja>");
  ASSERT_TRUE(sign.SetObjectToSign(WideFromNarrow("file://" + xml.string()), u"Document-0"));
  ASSERT_TRUE(sign.SetSHA1(WideFromNarrow(xltest::Sha1Thumbprint(m_signer.der))));
  ASSERT_TRUE(sign.SignEx(0, 0, 0));
  m_job->m_nSignatureIndex = 0;

  // Time stamp: the stage fills the signed text from the engine's output first.
  const std::string stampTag = signingtest::UniqueTag("chain-t");
  m_tsaEntry.m_strAddress = WideFromNarrow(signingtest::TsaUrl(m_tsaPort, stampTag));
  m_tsaEntry.m_nMode = 0;
  m_job->m_pStageInput = &m_tsaEntry;
  ASSERT_EQ(RunStage(runner, TimeStampStage, 1), SignStageOutcome::Done);
  EXPECT_EQ(m_job->m_nResult.load(), 0);
  EXPECT_TRUE(signingtest::TsaLogMentions("/tsa/" + stampTag));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes().back().caption, u"XAdES-T");
  EXPECT_EQ(Boxes().back().text, g_pScreenTexts[ScreenTextKind::SignMessages][2].text);
  const std::string stamped = Signed();
  KZ4XAdES check;
  EXPECT_EQ(check.GetXadesType(1, stamped.c_str(), 0), 2);
  ExpectIndependentlyValid(stamped, "t.xml");

  // Validation data: no box on success; the signer's OCSP answer comes from the responder.
  ASSERT_EQ(RunStage(runner, ValidationDataStage, 2), SignStageOutcome::Done);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(kz4test::OcspServerLogMentions(m_signer.ocspPath));
  const std::string withValues = Signed();
  EXPECT_EQ(check.GetXadesType(1, withValues.c_str(), 0), 2 + 0x10);
  ASSERT_TRUE(check.SetSignatureFile(1, withValues.c_str()));
  ASSERT_EQ(check.ReadDataXadesXL(), 1) << engtest::ErrorText(check);
  int32_t certificates = 0;
  check.GetCertFromXadesXL(nullptr, 0, 0, &certificates);
  EXPECT_GE(certificates, 3);  // the signer's chain, and the authority's
  int32_t answers = 0;
  check.GetOCSPFromXadesXL(nullptr, 0, 0, &answers);
  EXPECT_GE(answers, 1);
  ExpectIndependentlyValid(withValues, "xl.xml");

  // Archive time stamp: the same stage in archive mode.
  const std::string archiveTag = signingtest::UniqueTag("chain-a");
  m_tsaEntry.m_strAddress = WideFromNarrow(signingtest::TsaUrl(m_tsaPort, archiveTag));
  m_tsaEntry.m_nMode = 1;
  ASSERT_EQ(RunStage(runner, TimeStampStage, 3), SignStageOutcome::Done);
  EXPECT_TRUE(signingtest::TsaLogMentions("/tsa/" + archiveTag));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes().back().caption, u"XAdES-A");
  EXPECT_EQ(Boxes().back().icon, MessageIcon::Information);
  EXPECT_EQ(Boxes().back().text, g_pScreenTexts[ScreenTextKind::SignMessages][5].text);
  const std::string archived = Signed();
  EXPECT_EQ(check.GetXadesType(1, archived.c_str(), 0), 2 + 0x10 + 0x100);
  KZ4XAdES archive;
  ASSERT_TRUE(archive.SetSignatureFile(1, archived.c_str()));
  EXPECT_TRUE(archive.VerifySignature(0, nullptr)) << engtest::ErrorText(archive);
  EXPECT_EQ(archive.VerifyXadesT(-1), 0);
  EXPECT_EQ(archive.VerifyXadesT(0), 0);
  ExpectIndependentlyValid(archived, "a.xml");
}

// A stage whose authority refuses leaves the signed text of the last good step and shows its
// failure text; the page sees the failure.
TEST_F(SignStageChainTest, RefusedTimeStampKeepsTheSignedText) {
  m_job = std::make_shared<SignJob>(*m_app);
  SignStageRunner runner([this](int, SignStageOutcome outcome) { m_outcome = outcome; });
  Sign& sign = m_job->m_sign;
  sign.Active();
  const fs::path xml = m_dir.WriteFile("deklaracja.xml", "<Deklaracja/>");
  ASSERT_TRUE(sign.SetObjectToSign(WideFromNarrow("file://" + xml.string()), u"Document-0"));
  ASSERT_TRUE(sign.SetSHA1(WideFromNarrow(xltest::Sha1Thumbprint(m_signer.der))));
  ASSERT_TRUE(sign.SignEx(0, 0, 0));
  const std::string tag = signingtest::UniqueTag("chain-refused");
  m_tsaEntry.m_strAddress = WideFromNarrow(
      "http://127.0.0.1:" + std::to_string(m_tsaPort) + "/tsa/status/2/" + tag);
  m_job->m_pStageInput = &m_tsaEntry;
  ASSERT_EQ(RunStage(runner, TimeStampStage, 1), SignStageOutcome::Failed);
  EXPECT_EQ(m_job->m_nResult.load(), -1);
  EXPECT_TRUE(signingtest::TsaLogMentions(tag));
  EXPECT_EQ(m_job->m_sign.m_strSigned, sign.GetSigned());  // the basic signature, unchanged
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes().back().caption, u"Błąd XAdES-T");
  EXPECT_EQ(Boxes().back().icon, MessageIcon::Error);
}

}  // namespace
