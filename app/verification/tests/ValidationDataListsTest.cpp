// Validation-data lists of XAdES-T and XAdES-BES signatures (the T stamped by the loopback
// authority) with X-L values: inserted through the analysis object (the test PKI's certificates
// and CRLs, an answer of the loopback OCSP responder), and written by the engine itself from
// the stores and the same responder.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AnalizeSign.h"
#include "FrameFolders.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "ValidationDataTestSupport.h"
#include "VerificationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::optional<int> TsaPort() { return verifytest::ServerPort("tsa"); }
std::optional<int> OcspPort() { return verifytest::ServerPort("ocsp"); }

std::string Base64(const Bytes& der) {
  std::string text = EncodeBase64(der);
  return text;
}

class ValidationDataListsTest : public verifytest::SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    const std::optional<int> tsa = TsaPort();
    const std::optional<int> ocsp = OcspPort();
    if (!tsa || !ocsp) {
      GTEST_SKIP() << "loopback time-stamp authority or OCSP responder not running";
    }
    m_tsaPort = *tsa;
    m_ocspPort = *ocsp;
  }

  Bytes Pki(const std::string& file) { return signtest::ReadBytes(m_pki / file); }

  std::string OcspUrl(const std::string& route) {
    return "http://127.0.0.1:" + std::to_string(m_ocspPort) + "/ocsp/" + route;
  }

  // The loopback responder's answer about the test PKI's signer, asked by the engine; the
  // responder keeps it under the tag.
  Bytes ResponderAnswer(const std::string& tag) {
    const Bytes signer = Pki("signer.der");
    const Bytes issuer = Pki("intermediate.der");
    Bytes answer(64 * 1024);
    int32_t status = -1;
    KZ4XAdES x;
    const int32_t length = x.GetOcsp(OcspUrl("keep/" + tag).c_str(), signer.data(),
                                     static_cast<uint32_t>(signer.size()), issuer.data(),
                                     static_cast<uint32_t>(issuer.size()), answer.data(),
                                     static_cast<uint32_t>(answer.size()), status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(length, 0);
    answer.resize(static_cast<size_t>(std::max(length, 0)));
    return answer;
  }

  // The answer the responder kept under the tag.
  Bytes KeptAnswer(const std::string& tag) {
    const fs::path kept = m_dir.path() / ("kept-" + tag + ".der");
    const kz4test::ProcessResult fetched = kz4test::RunProcess(
        {"curl", "-s", "-X", "POST", "--data-binary", "", "-o", kept.string(),
         OcspUrl("replay/" + tag)});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    return signtest::ReadBytes(kept);
  }

  // The responder's text of an OCSP answer, as openssl reads it.
  std::string OpensslText(const Bytes& answer) {
    const fs::path saved =
        m_dir.WriteFile("answer.der", std::string(answer.begin(), answer.end()));
    const kz4test::ProcessResult read = kz4test::RunProcess(
        {"openssl", "ocsp", "-respin", saved.string(), "-resp_text", "-noverify"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
  }

  int m_tsaPort = 0;
  int m_ocspPort = 0;
  frametest::FrameFolders m_folders;
};

TEST_F(ValidationDataListsTest, ListsOfAnXLSignature) {
  const std::string tag = verifytest::RandomTag("lists");
  const std::string stamped = Stamped(EngineSigned({}), m_tsaPort, tag);

  const Bytes answer = ResponderAnswer(tag);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer, KeptAnswer(tag));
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

  ASSERT_EQ(analysis.GetCRLs(), 4);
  // The intermediate's CRL at the signer and the authority, the root's at the intermediate and
  // the root: each CRL is listed at every certificate it covers.
  const char* covering[] = {"crl-intermediate.crl.der", "crl-root.crl.der", "crl-root.crl.der",
                            "crl-intermediate.crl.der"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(analysis.Crls()[i].der, Pki(covering[i]));
    EXPECT_EQ(analysis.Crls()[i].kind, static_cast<int32_t>(i));
  }

  ASSERT_EQ(analysis.GetOCSPs(), 1);
  const ValidationDataItem& response = analysis.Ocsps()[0];
  EXPECT_EQ(response.kind, 0);
  EXPECT_EQ(response.der, answer);
  EXPECT_EQ(response.subjectParts, (std::vector<std::string>{"C", "PL", "O", "KZ4 Test", "CN",
                                                             "KZ4 Test Intermediate CA"}));
  ASSERT_EQ(response.issuerParts.size(), 4u);
  EXPECT_NE(OpensslText(response.der).find("Cert Status: good"), std::string::npos);

  // Archive-stamped by the same authority: 256 more.
  KZ4XAdES archiving;
  const std::string archiveUrl =
      "http://127.0.0.1:" + std::to_string(m_tsaPort) + "/tsa/" + tag + "-archive";
  {
    // Stamped in stores that trust the authority, as the engine stamps only such tokens.
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    ASSERT_TRUE(archiving.SignXadesA(1, NarrowFromWide(withValues).c_str(), archiveUrl.c_str(),
                                     nullptr, nullptr))
        << engtest::ErrorText(archiving);
  }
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

// The engine writes the values itself, from stores holding the test PKI's chain and its CRLs
// and from the loopback responder the signer's certificate names: a BES gains them as well as a
// T. The engine writes each certificate and CRL once: the CA certificates both chains share
// stand in the signer's chain, and a CRL is listed at every certificate it covers.
TEST_F(ValidationDataListsTest, ValuesTheEngineWritesForBesAndT) {
  const struct {
    const char* name;
    bool stamped;
    int form;
    std::vector<std::pair<std::string, int32_t>> certificates;  // test PKI file (or "signer"), kind
    std::vector<std::string> crls;                               // at certificates 0, 1, ...
  } cases[] = {
      {"BES",
       false,
       19,
       {{"signer", 0}, {"intermediate.der", 2}, {"root.der", 3}},
       {"crl-intermediate.crl.der", "crl-root.crl.der", "crl-root.crl.der"}},
      {"T",
       true,
       20,
       {{"signer", 0},
        {"intermediate.der", 2},
        {"root.der", 3},
        {"tsa.der", 1}},
       {"crl-intermediate.crl.der", "crl-root.crl.der", "crl-root.crl.der",
        "crl-intermediate.crl.der"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const xltest::Signer signer = xltest::MakeSigner(
        m_pki, m_dir.path(), std::string("Lista ") + c.name, xltest::IndexEntry::kGood,
        m_ocspPort);
    const xltest::ChainStore stores(m_pki, signer);
    std::string document = xltest::SignWith(signer);
    if (c.stamped) {
      document = Stamped(document, m_tsaPort, verifytest::RandomTag("engine-values"));
    }
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    ASSERT_TRUE(x.AddXadesXL(0, "", 0, "")) << engtest::ErrorText(x);
    EXPECT_TRUE(kz4test::OcspServerLogMentions(signer.ocspPath));
    const Bytes kept = KeptAnswer(signer.ocspPath.substr(signer.ocspPath.rfind('/') + 1));

    AnalizeSign analysis;
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(engtest::Signed(x))), 0);
    EXPECT_EQ(analysis.GetXadesType(), c.form);
    EXPECT_EQ(analysis.VerifySignature(0), 0);
    ASSERT_EQ(analysis.GetCertificates(), static_cast<int>(c.certificates.size()));
    for (size_t i = 0; i < c.certificates.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& [file, kind] = c.certificates[i];
      EXPECT_EQ(analysis.Certificates()[i].der,
                file == "signer" ? signtest::ReadBytes(signer.der) : Pki(file));
      EXPECT_EQ(analysis.Certificates()[i].kind, kind);
    }
    ASSERT_EQ(analysis.GetCRLs(), static_cast<int>(c.crls.size()));
    for (size_t i = 0; i < c.crls.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(analysis.Crls()[i].der, Pki(c.crls[i]));
      EXPECT_EQ(analysis.Crls()[i].kind, static_cast<int32_t>(i));
    }
    // Only the signer's certificate names the running responder: one answer, at the signer.
    ASSERT_EQ(analysis.GetOCSPs(), 1);
    EXPECT_EQ(analysis.Ocsps()[0].kind, 0);
    EXPECT_EQ(analysis.Ocsps()[0].der, kept);
    const std::string text = OpensslText(analysis.Ocsps()[0].der);
    EXPECT_NE(text.find("Cert Status: good"), std::string::npos) << text;
    EXPECT_NE(text.find("Serial Number: " + signer.serialHex), std::string::npos) << text;
  }
}

}  // namespace
