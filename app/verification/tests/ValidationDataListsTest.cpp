// Validation-data lists of an XAdES-T stamped by the loopback authority whose X-L values (the
// test PKI's certificates and CRLs, an OCSP answer of openssl's responder) were inserted through
// the analysis object.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "FrameFolders.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::optional<int> TsaPort() { return verifytest::ServerPort("tsa"); }

std::string Base64(const Bytes& der) {
  std::string text = EncodeBase64(der);
  return text;
}

class ValidationDataListsTest : public verifytest::SignedFixtures {
 protected:
  Bytes Pki(const std::string& file) { return signtest::ReadBytes(m_pki / file); }

  // openssl's own responder over the intermediate's database, answering for the signer.
  Bytes OfflineOcspAnswer() {
    const fs::path request = m_dir.path() / "req.der";
    const fs::path answer = m_dir.path() / "resp.der";
    const auto at = [&](const char* file) { return (m_pki / file).string(); };
    EXPECT_EQ(kz4test::RunProcess({"openssl", "ocsp", "-no_nonce", "-issuer",
                                   at("intermediate.crt"), "-cert", at("signer.crt"), "-reqout",
                                   request.string()})
                  .exitCode,
              0);
    EXPECT_EQ(kz4test::RunProcess({"openssl", "ocsp", "-index", at("ca/index.txt"), "-CA",
                                   at("intermediate.crt"), "-rsigner", at("ocsp.crt"), "-rkey",
                                   at("ocsp.key"), "-reqin", request.string(), "-respout",
                                   answer.string()})
                  .exitCode,
              0);
    return signtest::ReadBytes(answer);
  }

  frametest::FrameFolders m_folders;
};

TEST_F(ValidationDataListsTest, ListsOfAnXLSignature) {
  const std::optional<int> port = TsaPort();
  if (!port) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  std::random_device random;
  KZ4XAdES stamping;
  ASSERT_TRUE(stamping.SetSignatureFile(1, EngineSigned({}).c_str()));
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/tsa/lists-" +
                          std::to_string(random()) + "-" + std::to_string(random());
  ASSERT_TRUE(stamping.SignXadesT(0x20, nullptr, url.c_str(), nullptr, nullptr))
      << engtest::ErrorText(stamping);
  const std::string stamped = engtest::Signed(stamping);

  const Bytes answer = OfflineOcspAnswer();
  ASSERT_FALSE(answer.empty());
  // Stored in an order of their own: the lists put them in order.
  const std::vector<Bytes> certificates = {Pki("root.der"), Pki("tsa.der"), Pki("signer.der"),
                                           Pki("intermediate.der")};
  const std::vector<Bytes> crls = {Pki("crl-root.crl.der"), Pki("crl-intermediate.crl.der")};
  std::string block = "<xades:CertificateValues>";
  for (const Bytes& der : certificates) {
    block += "<xades:EncapsulatedX509Certificate>" + Base64(der) +
             "</xades:EncapsulatedX509Certificate>";
  }
  block += "</xades:CertificateValues><xades:RevocationValues><xades:CRLValues>";
  for (const Bytes& der : crls) {
    block += "<xades:EncapsulatedCRLValue>" + Base64(der) + "</xades:EncapsulatedCRLValue>";
  }
  block += "</xades:CRLValues><xades:OCSPValues><xades:EncapsulatedOCSPValue>" + Base64(answer) +
           "</xades:EncapsulatedOCSPValue></xades:OCSPValues></xades:RevocationValues>";

  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(stamped)), 0);
  EXPECT_EQ(analysis.InsertDataInXadesXL(u"<xades:CertificateValues>"), -1);
  ASSERT_EQ(analysis.InsertDataInXadesXL(WideFromNarrow(block)), 0);
  const std::u16string withValues = analysis.GetSign();
  analysis.Clear();
  ASSERT_EQ(analysis.SetSign(1, withValues), 0);
  EXPECT_EQ(analysis.GetXadesType(), 20);

  ASSERT_EQ(analysis.GetCertificates(), 4);
  const struct {
    const char* file;
    int32_t kind;
    int32_t index;
    const char* subject;
  } expectedCertificates[] = {{"signer.der", 0, 2, "Jan Kowalski"},
                              {"intermediate.der", 2, 3, "KZ4 Test Intermediate CA"},
                              {"root.der", 3, 0, "KZ4 Test Root CA"},
                              {"tsa.der", 1, 1, "KZ4 Test TSA"}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expectedCertificates[i].file);
    const ValidationDataItem& item = analysis.Certificates()[i];
    EXPECT_EQ(item.der, Pki(expectedCertificates[i].file));
    EXPECT_EQ(item.kind, expectedCertificates[i].kind);
    EXPECT_EQ(item.index, expectedCertificates[i].index);
    EXPECT_EQ(item.subjectParts,
              (std::vector<std::string>{"C", "PL", "O", "KZ4 Test", "CN",
                                        expectedCertificates[i].subject}));
    EXPECT_NE(NarrowFromWide(item.subjectName).find(expectedCertificates[i].subject),
              std::string::npos);
  }

  ASSERT_EQ(analysis.GetCRLs(), 2);
  // The intermediate's CRL at the signer, the root's at the intermediate.
  EXPECT_EQ(analysis.Crls()[0].der, Pki("crl-intermediate.crl.der"));
  EXPECT_EQ(analysis.Crls()[0].kind, 0);
  EXPECT_EQ(analysis.Crls()[1].der, Pki("crl-root.crl.der"));
  EXPECT_EQ(analysis.Crls()[1].kind, 1);

  ASSERT_EQ(analysis.GetOCSPs(), 1);
  const ValidationDataItem& response = analysis.Ocsps()[0];
  EXPECT_EQ(response.kind, 0);
  EXPECT_EQ(response.der, answer);
  EXPECT_EQ(response.subjectParts, (std::vector<std::string>{"C", "PL", "O", "KZ4 Test", "CN",
                                                             "KZ4 Test Intermediate CA"}));
  ASSERT_EQ(response.issuerParts.size(), 4u);
  const fs::path saved = m_dir.WriteFile("stored.der", std::string(response.der.begin(),
                                                                   response.der.end()));
  const kz4test::ProcessResult read = kz4test::RunProcess(
      {"openssl", "ocsp", "-respin", saved.string(), "-resp_text", "-noverify"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("Cert Status: good"), std::string::npos) << read.out;

  // Archive-stamped by the same authority: 256 more.
  KZ4XAdES archiving;
  const std::string archiveUrl = url + "-archive";
  ASSERT_TRUE(archiving.SignXadesA(1, NarrowFromWide(withValues).c_str(), archiveUrl.c_str(),
                                   nullptr, nullptr))
      << engtest::ErrorText(archiving);
  AnalizeSign archived;
  ASSERT_EQ(archived.SetSign(1, WideFromNarrow(engtest::Signed(archiving))), 0);
  EXPECT_EQ(archived.GetXadesType(), 20 + 256);
  EXPECT_EQ(archived.GetCertificates(), 4);
  EXPECT_EQ(archived.VerifySignature(0), 0);

  // A BES has no unsigned properties to insert into: the engine refuses, and so do we.
  AnalizeSign bes;
  ASSERT_EQ(bes.SetSign(1, WideFromNarrow(EngineSigned({}))), 0);
  EXPECT_EQ(bes.InsertDataInXadesXL(WideFromNarrow(block)), -1);

  // Cleared, the object holds no list and no certificate of this document.
  analysis.Clear();
  EXPECT_TRUE(analysis.Certificates().empty() && analysis.Crls().empty() &&
              analysis.Ocsps().empty());
}

}  // namespace
