// The verification's verdict from a signature's own validation data beside the engine's check of
// every level (VerifyCertificate with flags 0) given the same data: the carried certificates as
// intermediates, the carried lists in the "CA" store and the certificates the carried answers
// call good as answered (VerifyAnsweredCertificate, no responder asked). The verification asks no server for any of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CertificateStatusSupport.h"
#include "CrlContext.h"
#include "KZ4XAdES.h"
#include "RevocationValueMaker.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"

namespace {

using verifytest::Bytes;
using verifytest::DateText;

class CarriedJudgementAgreementTest : public verifytest::CertificateStatusFixture {};

TEST_F(CarriedJudgementAgreementTest, TheCarriedVerdictIsTheEnginesOfEveryLevel) {
  const std::optional<int> tsa = verifytest::ServerPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  const std::string signer = SignedBy("signer");
  const std::string revoked = SignedBy("signer-revoked");
  const auto root = revocationtest::ReadCertificate(m_pki / "root.crt");
  const auto rootKey = revocationtest::ReadKey(m_pki / "root.key");
  const auto intermediate = revocationtest::ReadCertificate(m_pki / "intermediate.crt");
  const auto intermediateKey = revocationtest::ReadKey(m_pki / "intermediate.key");
  const auto signerCertificate = revocationtest::ReadCertificate(m_pki / "signer.crt");
  ASSERT_TRUE(root && rootKey && intermediate && intermediateKey && signerCertificate);
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kHour = 3600;
  constexpr std::time_t kDay = 24 * kHour;
  using revocationtest::OcspStatus;
  const OcspStatus good{V_OCSP_CERTSTATUS_GOOD, now - kHour, now + kDay, 0};
  const OcspStatus revokedBefore{V_OCSP_CERTSTATUS_REVOKED, now - kHour, now + kDay, now - 2 * kHour};
  const Bytes signerGood =
      revocationtest::MakeOcspAnswer(signerCertificate.get(), intermediate.get(), intermediateKey.get(), good);
  const Bytes caGood = revocationtest::MakeOcspAnswer(intermediate.get(), root.get(), rootKey.get(), good);
  const Bytes caRevoked = revocationtest::MakeOcspAnswer(intermediate.get(), root.get(), rootKey.get(), revokedBefore);
  ASSERT_FALSE(signerGood.empty() || caGood.empty() || caRevoked.empty());
  const std::vector<std::string> chain = {"signer.der", "intermediate.der", "root.der"};
  const std::vector<std::string> bothCrls = {"crl-root.crl.der", "crl-intermediate.crl.der"};
  const struct Row {
    const char* name;
    const std::string& document;
    std::vector<std::string> crls;
    std::vector<Bytes> ocsps;
    bool caInStore;                      // the intermediate in the user's "CA" store
    std::vector<std::string> answered;  // what the carried answers call good, for the engine
    bool atStampTime;                    // judged at the signature time stamp's time, else now
    bool valid;                          // the verdict both give
  } rows[] = {
      {"X-L by its lists, the signer not listed", signer, bothCrls, {}, true, {}, false, true},
      {"X-L by its lists, the signer revoked", revoked, bothCrls, {}, true, {}, false, false},
      {"a signature carrying its CA against a root-only store", signer, bothCrls, {}, false, {}, false, true},
      {"OCSP without CRLs, every level answered good", signer, {}, {signerGood, caGood}, true,
       {"signer.der", "intermediate.der"}, false, true},
      {"OCSP without CRLs, the root's answer revokes the CA", signer, {}, {signerGood, caRevoked}, true,
       {"signer.der"}, false, false},
      {"a time-stamped signature judged at its stamp's time", signer, bothCrls, {signerGood}, true,
       {"signer.der"}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string document = WithValues(row.document, *tsa, chain, row.crls, row.ocsps);
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    const auto caCertificate = kz4::certstore::CertContext::FromDer(Pki("intermediate.der"));
    if (!row.caInStore) {
      ca->DeleteCertificate(*caCertificate);
    }
    m_app.m_nTslMode = 2;
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, document), 0);
    ASSERT_EQ(analysis.GetXadesType(), 20);
    std::vector<uint8_t> der;
    ASSERT_EQ(analysis.GetCertificate(u"", der, 0), 0);
    const std::string date = row.atStampTime ? NarrowFromWide(analysis.GetXadesTTimeStamp(-1)) : DateText(now);
    ASSERT_EQ(date.size(), 19u) << date;
    const int page = analysis.VerifyCertificate(WideFromNarrow(date));
    EXPECT_EQ(VerifyXml(), std::nullopt) << "no server was asked or learned";

    // The engine, with the same data: the lists in "CA" for this check only.
    std::vector<kz4::certstore::CrlContextPtr> added;
    for (const std::string& file : row.crls) {
      added.push_back(kz4::certstore::CrlContext::FromDer(Pki(file)));
      ASSERT_NE(added.back(), nullptr);
      ca->AddCrl(added.back());
    }
    std::vector<std::vector<unsigned char>> answered;
    for (const std::string& file : row.answered) {
      answered.push_back(Pki(file));
    }
    // The signature's carried certificates are the engine's intermediates; no responder is asked.
    KZ4XAdES engine;
    ASSERT_TRUE(engine.SetSignatureFile(1, NarrowFromWide(document).c_str()));
    int32_t levels = 0;
    const bool judged = engine.VerifyAnsweredCertificate(0, date.c_str(), false, 0, answered, &levels);
    for (const kz4::certstore::CrlContextPtr& crl : added) {
      ca->DeleteCrl(*crl);
    }
    if (!row.caInStore) {
      ca->AddCertificate(caCertificate, nullptr);
    }
    EXPECT_EQ(judged, row.valid) << std::hex << engine.GetLastError();
    // 0 and 1: valid (qualified or not); anything else is no "valid".
    EXPECT_EQ(page == 0 || page == 1, row.valid) << "the page answered " << page;
  }
}

}  // namespace
