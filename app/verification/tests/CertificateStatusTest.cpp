// The status checks of a signer's certificate: the engine's check with its retry per
// trusted-list source, and the verdict of the signature's own validation data (X-L values of
// documents stamped by the loopback authority), with which CRL entries mean "on hold".
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CertificateStatusSupport.h"
#include "EngineTestText.h"
#include "FrameLog.h"
#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "OpenSslOwned.h"
#include "RevocationValueMaker.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"
#include "status/CarriedStatus.h"

namespace {

namespace fs = std::filesystem;
using verifytest::Bytes;

constexpr uint32_t kValid = 0x20000000;
constexpr uint32_t kValidQualified = 0xA0000010;
constexpr uint32_t kNoValidCrl = 0xA000000F;
constexpr uint32_t kIssuerNotFound = 0xA000000E;
constexpr uint32_t kNotValid = 0xA0000007;
constexpr uint32_t kRevoked = 0xA0000009;

// The engine's checks asked through the seam: the date and check mode of each call.
struct EngineCall {
  std::string date;
  int mode;
  bool operator==(const EngineCall&) const = default;
};

class CertificateStatusTest : public verifytest::CertificateStatusFixture {
 protected:
  // Whether `openssl ocsp` verifies the answer with the intermediate as its only anchor, looking
  // for the responder among the answer's certificates and `responder` (a file; "": none).
  bool OcspVerifies(const Bytes& answer, const std::string& responder) const {
    const fs::path file = m_dir.path() / (verifytest::RandomTag("answer") + ".der");
    frametest::WriteBytes(file, std::string(answer.begin(), answer.end()));
    std::vector<std::string> args = {"openssl", "ocsp", "-respin", file.string(), "-no-CApath", "-no-CAstore",
                                     "-CAfile", (m_pki / "intermediate.crt").string(), "-partial_chain",
                                     "-no_nonce"};
    if (!responder.empty()) {
      args.insert(args.end(), {"-verify_other", responder});
    }
    const kz4test::ProcessResult result = kz4test::RunProcess(args);
    return result.exitCode == 0 && (result.out + result.err).find("Response verify OK") != std::string::npos;
  }
};

TEST_F(CertificateStatusTest, EngineCheckIsRetriedInTheLighterModeForTheTrustedLists) {
  const std::u16string bes = WideFromNarrow(SignedBy("signer"));
  const struct {
    const char* name;
    int tslMode;
    std::vector<uint32_t> codes;  // the engine's answers, in order
    int answer;
    std::vector<int> modes;  // the check modes asked, in order
  } cases[] = {
      {"list of lists: a failure turned valid by the second call", 1, {kNotValid, kValid}, 0, {3, 1}},
      {"list of lists: no valid CRL on the second call waits for the list", 1,
       {kNotValid, kNoValidCrl}, -2, {3, 1}},
      {"list of lists: qualified on the second call", 1, {kNotValid, kValidQualified}, 1, {3, 1}},
      {"list of lists: no valid CRL is not retried", 1, {kNoValidCrl}, -2, {3}},
      {"national list: valid at once", 0, {kValid}, 0, {3}},
      {"national list: qualified at once", 0, {kValidQualified}, 1, {3}},
      {"national list: revoked twice", 0, {kRevoked, kRevoked}, -1, {3, 1}},
      {"national list: no issuer, then still none", 0, {kIssuerNotFound, kIssuerNotFound}, -3,
       {3, 1}},
      {"national list: no issuer, then no valid CRL", 0, {kIssuerNotFound, kNoValidCrl}, -2,
       {3, 1}},
      {"carried list: revoked, no second call", 2, {kRevoked}, -1, {1}},
      {"carried list: no issuer", 2, {kIssuerNotFound}, -3, {1}},
      {"carried list: no valid CRL", 2, {kNoValidCrl}, -2, {1}},
      // Valid at the signer's level: every level is judged again (flags 0), each by a list or an
      // answer that speaks for the time.
      {"carried list: qualified", 2, {kValidQualified, kValid}, 1, {1, 0}},
      {"carried list: valid, a level above revoked", 2, {kValid, kRevoked}, -1, {1, 0}},
      {"carried list: valid, a level above may not issue", 2, {kValid, kNotValid}, -1, {1, 0}},
      {"carried list: valid, no list or answer for a level above", 2, {kValid, kNoValidCrl}, -2,
       {1, 0}},
      {"any other source is the carried list", 7, {kRevoked}, -1, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_app.m_nTslMode = c.tslMode;
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, bes), 0);
    std::vector<EngineCall> calls;
    analysis.SetEngineCertificateCheck([&](const std::string& date, int mode) {
      calls.push_back({date, mode});
      return calls.size() <= c.codes.size() ? c.codes[calls.size() - 1] : kValid;
    });
    EXPECT_EQ(analysis.VerifyCertificate(u"2026-05-04 10:20:30"), c.answer);
    std::vector<EngineCall> expected;
    for (const int mode : c.modes) {
      expected.push_back({"2026-05-04 10:20:30", mode});
    }
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(VerifyXml(), std::nullopt) << "the check saves nothing";
  }
}

TEST_F(CertificateStatusTest, ValidationDataSettleTheStatusOnlyFromAnAnchoredIssuer) {
  const std::optional<int> tsa = verifytest::ServerPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  kz4test::SwitchFrameLogOn();
  const std::string signer = SignedBy("signer");
  const std::string onHold = SignedBy("signer-onhold");
  const std::string revoked = SignedBy("signer-revoked");
  const std::vector<std::string> chain = {"root.der", "intermediate.der"};
  const std::vector<std::string> bothCrls = {"crl-root.crl.der", "crl-intermediate.crl.der"};
  // The online check of the real engine, with no CRL in the stores, answers -2: no offline
  // verdict gives that.
  const int kOnline = -2;
  // A chain that reaches no certificate of "Root" has no issuer to trust: no list is asked for.
  const int kNoAnchor = -3;
  const struct {
    const char* name;
    const std::string& document;
    std::vector<std::string> certificates;
    std::vector<std::string> crls;
    bool rootInStore;
    bool intermediateCarried;
    std::u16string date;
    int offline;
    int answer;
  } cases[] = {
      {"CRL lists the signer on hold", onHold, chain, bothCrls, true, false, u"", 2, -1},
      {"CRL lists the signer with keyCompromise", revoked, chain, bothCrls, true, false, u"", 3, -1},
      {"CRL does not list the signer", signer, chain, bothCrls, true, false, u"", 1, 0},
      {"CRL does not list the signer, its issuer a carried qualified CA", signer, chain, bothCrls,
       true, true, u"", 1, 1},
      {"no CRL of the issuer falls through to the online check", signer, chain,
       {"crl-root.crl.der"}, true, false, u"", 0, kOnline},
      {"no issuer among the values", onHold, {"root.der"}, bothCrls, true, false, u"", -5,
       kOnline},
      {"on hold, but the chain ends at no anchor", onHold, chain, bothCrls, false, false, u"", 2,
       kNoAnchor},
      {"valid, but the chain ends at no anchor", signer, chain, bothCrls, false, false, u"", 1,
       kNoAnchor},
      // Not yet valid at that date: the engine's own check decides (not valid).
      {"valid now, but the verification date lies before its validity", signer, chain, bothCrls,
       true, false, u"2000-01-01", 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = kz4::certstore::FolderStore::Open("ROOT");
    const auto rootCertificate = kz4::certstore::CertContext::FromDer(Pki("root.der"));
    // The signature is time-stamped while its root is trusted (signing keeps no stamp of an
    // authority it cannot trust); the row's store is set for the verification alone.
    root->AddCertificate(rootCertificate, nullptr);
    const std::u16string document = WithValues(c.document, *tsa, c.certificates, c.crls);
    if (!c.rootInStore) {
      root->DeleteCertificate(*rootCertificate);
    }
    fs::remove(m_carried.path() / "5001.der");
    if (c.intermediateCarried) {
      m_carried.WriteFile("5001.der", PkiText("intermediate.der"));
    }
    m_app.m_nTslMode = 2;
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, document), 0);
    ASSERT_EQ(analysis.GetXadesType(), 20);
    std::vector<uint8_t> der;
    ASSERT_EQ(analysis.GetCertificate(u"", der, 0), 0);
    EXPECT_EQ(analysis.VerifyCertificateOffline(nullptr, der), -1);
    KZ4XAdES unloaded;
    EXPECT_EQ(analysis.VerifyCertificateOffline(&unloaded, {}), -3);
    EXPECT_EQ(analysis.VerifyCertificate(c.date), c.answer);
    AnalizeSign again;
    ASSERT_EQ(again.SetSign(1, document), 0);
    KZ4XAdES engine;
    EXPECT_EQ(again.VerifyCertificateOffline(&engine, der), c.offline);
    EXPECT_EQ(VerifyXml(), std::nullopt);
  }
  const std::string log = kz4test::FrameLogText(m_folders);
  EXPECT_NE(log.find("end AnalizeSign::VerifyCertificateOffline 1.479 2\r\n"), std::string::npos);
  EXPECT_NE(log.find("end AnalizeSign::VerifyCertificate 1.399 -1\r\n"), std::string::npos);
}

// The signature's own OCSP answers judge its signer's certificate as the signing pages judge
// coverage: the answer for the signer's issuer and serial number, signed by the issuer or by a
// responder the issuer gave OCSP signing, whose time speaks for the verification date. A revoked
// answer is kept with its time; only a revocation at or before that date makes it not valid.
TEST_F(CertificateStatusTest, CarriedOcspAnswersSettleTheStatusAsTheSigningPagesJudgeThem) {
  const std::optional<int> tsa = verifytest::ServerPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  const std::string bes = SignedBy("signer");
  const auto issuer = revocationtest::ReadCertificate(m_pki / "intermediate.crt");
  const auto issuerKey = revocationtest::ReadKey(m_pki / "intermediate.key");
  const auto responder = revocationtest::ReadCertificate(m_pki / "ocsp.crt");
  const auto responderKey = revocationtest::ReadKey(m_pki / "ocsp.key");
  const auto noOcspPurpose = revocationtest::ReadCertificate(m_pki / "tsa.crt");
  const auto noOcspPurposeKey = revocationtest::ReadKey(m_pki / "tsa.key");
  const auto signer = revocationtest::ReadCertificate(m_pki / "signer.crt");
  const auto other = revocationtest::ReadCertificate(m_pki / "signer-revoked.crt");
  ASSERT_TRUE(issuer && issuerKey && responder && responderKey && noOcspPurpose &&
              noOcspPurposeKey && signer && other);
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kHour = 3600;
  constexpr std::time_t kDay = 24 * kHour;
  using revocationtest::OcspStatus;
  const OcspStatus good{V_OCSP_CERTSTATUS_GOOD, now - kHour, now + kDay, 0};
  // The real engine's online check, with no CRL in the stores and no server asked, answers -2.
  const int kOnline = -2;
  const auto issuerSays = [&](X509* about, const OcspStatus& said) {
    return revocationtest::MakeOcspAnswer(about, issuer.get(), issuer.get(), issuerKey.get(), said);
  };
  const struct {
    const char* name;
    Bytes ocsp;
    std::time_t date;  // the verification date
    int offline;
    int status;                            // VerifyCertificate's answer
    std::optional<std::time_t> revokedAt;  // as the finding keeps it
    std::vector<std::string> crls;         // carried beside the answer
  } cases[] = {
      {"good, from the issuer", issuerSays(signer.get(), good), now, 1, 0, std::nullopt, {}},
      {"good, from a responder the issuer gave OCSP signing",
       revocationtest::MakeOcspAnswer(signer.get(), issuer.get(), responder.get(),
                                      responderKey.get(), good),
       now, 1, 0, std::nullopt, {}},
      {"good, from a certificate of the issuer without the OCSP purpose",
       revocationtest::MakeOcspAnswer(signer.get(), issuer.get(), noOcspPurpose.get(),
                                      noOcspPurposeKey.get(), good),
       now, 0, kOnline, std::nullopt, {}},
      {"good, about another certificate", issuerSays(other.get(), good), now, 0, kOnline,
       std::nullopt, {}},
      {"good, but ended before the verification date",
       issuerSays(signer.get(), {V_OCSP_CERTSTATUS_GOOD, now - 2 * kDay, now - kDay, 0}), now, 0,
       kOnline, std::nullopt, {}},
      {"unknown", issuerSays(signer.get(), {V_OCSP_CERTSTATUS_UNKNOWN, now - kHour, now + kDay, 0}),
       now, 0, kOnline, std::nullopt, {}},
      {"revoked before the verification date",
       issuerSays(signer.get(),
                  {V_OCSP_CERTSTATUS_REVOKED, now - kHour, now + kDay, now - 2 * kHour}),
       now, 3, -1, now - 2 * kHour, {}},
      {"revoked after the verification date",
       issuerSays(signer.get(),
                  {V_OCSP_CERTSTATUS_REVOKED, now - kHour, now + kDay, now - 2 * kHour}),
       now - 3 * kHour, 1, 0, now - 2 * kHour, {}},
      // The intermediate's list in force does not name the signer, its answer tells the
      // revocation: the revocation stands.
      {"revoked before the verification date, beside a list in force that does not name it",
       issuerSays(signer.get(),
                  {V_OCSP_CERTSTATUS_REVOKED, now - kHour, now + kDay, now - 2 * kHour}),
       now, 3, -1, now - 2 * kHour, {"crl-intermediate.crl.der"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.ocsp.empty());
    // The root's list clears the intermediate: the carried data settle the signer only when they
    // settle every level of its path.
    std::vector<std::string> crls = {"crl-root.crl.der"};
    crls.insert(crls.end(), c.crls.begin(), c.crls.end());
    const std::u16string document =
        WithValues(bes, *tsa, {"signer.der", "intermediate.der", "root.der"}, crls, {c.ocsp});
    m_app.m_nTslMode = 2;
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, document), 0);
    ASSERT_EQ(analysis.GetXadesType(), 20);
    std::vector<uint8_t> der;
    ASSERT_EQ(analysis.GetCertificate(u"", der, 0), 0);
    std::tm calendar{};
    ASSERT_NE(gmtime_r(&c.date, &calendar), nullptr);
    char date[20];
    ASSERT_EQ(std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &calendar), 19u);
    EXPECT_EQ(analysis.VerifyCertificate(WideFromNarrow(date)), c.status);
    KZ4XAdES engine;
    EXPECT_EQ(analysis.VerifyCertificateOffline(&engine, der, c.date), c.offline);
    const CarriedRevocationFinding& finding = analysis.CarriedFinding();
    EXPECT_EQ(finding.source, c.offline == 0 ? CarriedRevocationFinding::Source::None
                                             : CarriedRevocationFinding::Source::Ocsp);
    EXPECT_EQ(finding.revokedAt, c.revokedAt);
    EXPECT_EQ(VerifyXml(), std::nullopt) << "no server was learned";
  }
}

TEST_F(CertificateStatusTest, NoCertificateAmongTheValuesIsNoOfflineVerdict) {
  const std::optional<int> tsa = verifytest::ServerPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  const std::u16string document =
      WithValues(SignedBy("signer-onhold"), *tsa, {}, {"crl-intermediate.crl.der"});
  AnalizeSign analysis;
  analysis.SetApp(&m_app);
  ASSERT_EQ(analysis.SetSign(1, document), 0);
  std::vector<uint8_t> der;
  ASSERT_EQ(analysis.GetCertificate(u"", der, 0), 0);
  KZ4XAdES engine;
  EXPECT_EQ(analysis.VerifyCertificateOffline(&engine, der), -4);
  std::vector<EngineCall> calls;
  analysis.SetEngineCertificateCheck([&](const std::string& date, int mode) {
    calls.push_back({date, mode});
    return kRevoked;
  });
  m_app.m_nTslMode = 2;
  EXPECT_EQ(analysis.VerifyCertificate(u""), -1);
  EXPECT_EQ(calls, (std::vector<EngineCall>{{"", 1}}));
}

// A CRL of the test PKI's intermediate with the entries given: the serial number (that of the
// certificate, or another) and the reason code (-1: no reason code extension).
struct CrlEntry {
  bool ofTheCertificate;
  int reason;
};

Bytes CrlWithEntries(const fs::path& pki, const X509* certificate,
                     const std::vector<CrlEntry>& entries) {
  const Bytes issuerDer = signtest::ReadBytes(pki / "intermediate.der");
  const kz4::openssl::X509Ptr issuer = kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, issuerDer.data(), issuerDer.size());
  const kz4::openssl::EvpPkeyPtr key = signtest::ReadPkiKey(pki, "intermediate");
  kz4::openssl::X509CrlPtr crl(X509_CRL_new());
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.get()));
  kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free> now(ASN1_TIME_adj(nullptr, time(nullptr), 0, 0));
  kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free> next(ASN1_TIME_adj(nullptr, time(nullptr), 7, 0));
  X509_CRL_set1_lastUpdate(crl.get(), now.get());
  X509_CRL_set1_nextUpdate(crl.get(), next.get());
  kz4::openssl::Owned<ASN1_INTEGER, ASN1_INTEGER_free> other(ASN1_INTEGER_new());
  ASN1_INTEGER_set(other.get(), 0x0A0B0C);
  for (const CrlEntry& entry : entries) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(
        revoked, entry.ofTheCertificate ? const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(certificate))
                                        : other.get());
    X509_REVOKED_set_revocationDate(revoked, now.get());
    if (entry.reason >= 0) {
      kz4::openssl::Owned<ASN1_ENUMERATED, ASN1_ENUMERATED_free> reason(ASN1_ENUMERATED_new());
      ASN1_ENUMERATED_set(reason.get(), entry.reason);
      X509_REVOKED_add1_ext_i2d(revoked, NID_crl_reason, reason.get(), 0, 0);
    }
    X509_CRL_add0_revoked(crl.get(), revoked);
  }
  EXPECT_GT(X509_CRL_sign(crl.get(), key.get(), EVP_sha256()), 0);
  unsigned char* out = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &out);
  Bytes der(out, out + std::max(length, 0));
  OPENSSL_free(out);
  return der;
}

TEST_F(CertificateStatusTest, OnHoldOnlyWhenEveryReasonOfTheCertificatesEntriesIsHold) {
  const Bytes signerDer = Pki("signer.der");
  const kz4::openssl::X509Ptr signer = kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, signerDer.data(), signerDer.size());
  ASSERT_NE(signer, nullptr);
  constexpr int kHold = 6;
  constexpr int kKeyCompromise = 1;
  constexpr int kSuperseded = 4;
  const struct {
    const char* name;
    std::vector<CrlEntry> entries;
    bool onHold;
  } cases[] = {
      {"one entry, certificateHold", {{true, kHold}}, true},
      {"one entry, keyCompromise", {{true, kKeyCompromise}}, false},
      {"one entry without a reason code", {{true, -1}}, false},
      {"only another certificate on hold", {{false, kHold}}, false},
      {"no entries", {}, false},
      {"two entries, both on hold", {{true, kHold}, {true, kHold}}, true},
      {"two entries, on hold and superseded", {{true, kHold}, {true, kSuperseded}}, false},
      {"two entries, superseded and on hold", {{true, kSuperseded}, {true, kHold}}, false},
      {"two entries, one without a reason code and one on hold", {{true, -1}, {true, kHold}},
       true},
      {"another certificate revoked, this one on hold", {{false, kKeyCompromise}, {true, kHold}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes der = CrlWithEntries(m_pki, signer.get(), c.entries);
    const unsigned char* p = der.data();
    const kz4::openssl::X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(kz4::xades::status::IsCertificateOnHold(Pki("signer.der"), der), c.onHold);
  }
  // The test PKI's own list: openssl's CA wrote the reasons.
  const Bytes pkiCrl = Pki("crl-intermediate.crl.der");
  using kz4::xades::status::IsCertificateOnHold;
  EXPECT_TRUE(IsCertificateOnHold(Pki("signer-onhold.der"), pkiCrl));
  EXPECT_FALSE(IsCertificateOnHold(Pki("signer-revoked.der"), pkiCrl));
  EXPECT_FALSE(IsCertificateOnHold(Pki("signer.der"), pkiCrl));
  EXPECT_FALSE(IsCertificateOnHold({}, pkiCrl));
}

// The signature text with its KeyInfo certificate replaced by `signer`: the certificate the
// status check judges.
std::string WithSignerCertificate(std::string text, const Bytes& signer) {
  for (const std::string tag : {"ds:X509Certificate>", "X509Certificate>"}) {
    const size_t open = text.find("<" + tag);
    const size_t close = open == std::string::npos ? open : text.find("</" + tag, open);
    if (close != std::string::npos) {
      const size_t body = open + tag.size() + 1;
      text.replace(body, close - body, kz4test::Base64Of(signer));
      return text;
    }
  }
  ADD_FAILURE() << "no X509Certificate in the signature";
  return text;
}

// A signer whose certificate an end-entity certificate of the user's "CA" store issued: the
// engine's check, in every trusted-list source, makes it not valid, not one whose issuer was
// not found, and names that issuer; `openssl verify` refuses the same path.
TEST_F(CertificateStatusTest, AnIssuerThatMayNotIssueMakesTheSignerNotValid) {
  const fs::path eeKey = m_dir.path() / "ee.key";
  signtest::RunOk({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                   "-out", eeKey.string()});
  const fs::path eeDer = m_dir.path() / "ee.der";
  kz4test::IssueWith(m_pki / "intermediate.crt", m_pki / "intermediate.key", eeKey,
                     "/C=PL/O=KZ4 Test/CN=End Entity",
                     "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature",
                     eeDer);
  const fs::path eePem = m_dir.path() / "ee.pem";
  signtest::RunOk({"openssl", "x509", "-inform", "DER", "-in", eeDer.string(), "-out",
                   eePem.string()});
  const fs::path leafDer = m_dir.path() / "under-ee.der";
  kz4test::IssueWith(eePem, eeKey, m_pki / "signer.key", "/C=PL/O=KZ4 Test/CN=Under End Entity",
                     "basicConstraints=critical,CA:FALSE", leafDer);
  AddToStore("CA", signtest::ReadBytes(eeDer));
  const Bytes leaf = signtest::ReadBytes(leafDer);
  const std::u16string document = WideFromNarrow(WithSignerCertificate(SignedBy("signer"), leaf));
  for (const int tslMode : {0, 1, 2}) {
    SCOPED_TRACE("trusted-list source " + std::to_string(tslMode));
    m_app.m_nTslMode = tslMode;
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, document), 0);
    EXPECT_EQ(analysis.VerifyCertificate(u""), -1);
    EXPECT_EQ(analysis.RefusedIssuer(), "CN=End Entity, O=KZ4 Test, C=PL");
  }
  const fs::path leafPem = m_dir.path() / "under-ee.pem";
  signtest::RunOk({"openssl", "x509", "-inform", "DER", "-in", leafDer.string(), "-out",
                   leafPem.string()});
  const fs::path chain = m_dir.path() / "chain.pem";
  frametest::WriteBytes(chain, kz4test::ReadFileBytes(m_pki / "intermediate.crt") +
                                   kz4test::ReadFileBytes(eePem));
  const kz4test::ProcessResult openssl = kz4test::RunProcess(
      {"openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile", (m_pki / "root.crt").string(),
       "-untrusted", chain.string(), leafPem.string()});
  EXPECT_NE(openssl.exitCode, 0);
  EXPECT_NE((openssl.out + openssl.err).find("invalid CA certificate"), std::string::npos)
      << openssl.out << openssl.err;
}


// A responder certificate the issuer gave OCSP signing, valid between the times, with or without
// id-pkix-ocsp-nocheck; its DER written to `out`. Nothing on failure.
struct Responder {
  kz4::openssl::X509Ptr certificate;
  kz4::openssl::EvpPkeyPtr key;
};
Responder MakeResponder(X509* issuer, EVP_PKEY* issuerKey, std::time_t from, std::time_t to, bool noCheck,
                        const fs::path& out) {
  Responder made{kz4::openssl::X509Ptr(X509_new()), kz4::openssl::EvpPkeyPtr(EVP_EC_gen("P-256"))};
  X509* c = made.certificate.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), static_cast<long>(from & 0x7FFFFFFF) ^ (noCheck ? 1 : 2));
  ASN1_TIME_set(X509_getm_notBefore(c), from);
  ASN1_TIME_set(X509_getm_notAfter(c), to);
  kz4::openssl::Owned<X509_NAME, X509_NAME_free> name(X509_NAME_new());
  X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Delegated Responder"), -1, -1, 0);
  X509_set_subject_name(c, name.get());
  X509_set_issuer_name(c, X509_get_subject_name(issuer));
  X509_set_pubkey(c, made.key.get());
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, c, nullptr, nullptr, 0);
  std::vector<std::pair<const char*, const char*>> extensions = {
      {"basicConstraints", "critical,CA:FALSE"}, {"keyUsage", "critical,digitalSignature"},
      {"extendedKeyUsage", "OCSPSigning"}};
  if (noCheck) {
    extensions.emplace_back("noCheck", "ignored");
  }
  for (const auto& [field, value] : extensions) {
    kz4::openssl::Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_conf(nullptr, &context, field, value));
    X509_add_ext(c, extension.get(), -1);
  }
  unsigned char* der = nullptr;
  const int length = X509_sign(c, issuerKey, EVP_sha256()) > 0 ? i2d_X509(c, &der) : 0;
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(der), length > 0 ? length : 0);
  OPENSSL_free(der);
  return length > 0 ? std::move(made) : Responder{};
}

// A carried answer's responder is judged as an online answer's is, at the time the answer was
// produced: its path to the issuer, its OCSP signing purpose, its dates, and its revocation by the
// issuer's carried list unless it carries id-pkix-ocsp-nocheck.
TEST_F(CertificateStatusTest, CarriedAnswersResponderIsJudgedAsAnOnlineOne) {
  const std::optional<int> tsa = verifytest::ServerPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  const std::string bes = SignedBy("signer");
  const auto issuer = revocationtest::ReadCertificate(m_pki / "intermediate.crt");
  const auto issuerKey = revocationtest::ReadKey(m_pki / "intermediate.key");
  const auto signer = revocationtest::ReadCertificate(m_pki / "signer.crt");
  ASSERT_TRUE(issuer && issuerKey && signer);
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kDay = 24 * 3600;
  const fs::path folder = m_dir.path();
  const Responder expired = MakeResponder(issuer.get(), issuerKey.get(), now - 30 * kDay, now - kDay, true,
                                          folder / "expired.der");
  const Responder checked = MakeResponder(issuer.get(), issuerKey.get(), now - kDay, now + 30 * kDay, false,
                                          folder / "checked.der");
  ASSERT_TRUE(expired.certificate && checked.certificate);
  const revocationtest::OcspStatus good{V_OCSP_CERTSTATUS_GOOD, now - 3600, now + kDay, 0};
  const auto signedBy = [&](const Responder& responder, unsigned long flags = 0) {
    return revocationtest::MakeOcspAnswer(signer.get(), issuer.get(), responder.certificate.get(),
                                          responder.key.get(), good, flags);
  };
  const Responder current = MakeResponder(issuer.get(), issuerKey.get(), now - kDay, now + 30 * kDay, true,
                                          folder / "current.der");
  ASSERT_TRUE(current.certificate);
  const std::string currentDer = (folder / "current.der").string();
  // The online check with no CRL in the stores and no server asked answers -2.
  const int kOnline = -2;
  const struct {
    const char* name;
    Bytes ocsp;
    std::vector<std::string> certificates;  // carried beside the signer's path
    std::vector<std::string> crls;
    bool responderInCa;  // the responder's certificate in the user's "CA" store
    const char* responder;  // its certificate, for openssl ocsp -verify_other ("": none)
    bool opensslVerifies;
    int offline;
    int status;
  } rows[] = {
      {"a current responder with nocheck", signedBy(current), {}, {}, false, "", true, 1, 0},
      {"a responder that expired before the answer", signedBy(expired), {}, {}, false, "", false, 0, kOnline},
      // No list of the issuer at hand tells whether the responder itself was revoked (openssl ocsp
      // does not ask).
      {"a responder without nocheck and no list of the issuer", signedBy(checked), {}, {}, false, "", true, 0,
       kOnline},
      // An answer without the responder's certificate is read where the certificate is found.
      {"a responder certificate the answer does not carry, nowhere else", signedBy(current, OCSP_NOCERTS), {}, {},
       false, "", false, 0, kOnline},
      {"a responder certificate the signature carries", signedBy(current, OCSP_NOCERTS), {currentDer}, {}, false,
       currentDer.c_str(), true, 1, 0},
      {"a responder certificate in the CA store", signedBy(current, OCSP_NOCERTS), {}, {}, true,
       currentDer.c_str(), true, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.ocsp.empty());
    std::vector<std::string> certificates = {"signer.der", "intermediate.der", "root.der"};
    certificates.insert(certificates.end(), row.certificates.begin(), row.certificates.end());
    // The root's list clears the intermediate: the carried data settle the signer only when they
    // settle every level of its path.
    std::vector<std::string> crls = {"crl-root.crl.der"};
    crls.insert(crls.end(), row.crls.begin(), row.crls.end());
    const std::u16string document = WithValues(bes, *tsa, certificates, crls, {row.ocsp});
    if (row.responderInCa) {
      AddToStore("CA", Pki(currentDer));
    }
    EXPECT_EQ(OcspVerifies(row.ocsp, row.responder), row.opensslVerifies);
    m_app.m_nTslMode = 2;
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, document), 0);
    std::vector<uint8_t> der;
    ASSERT_EQ(analysis.GetCertificate(u"", der, 0), 0);
    std::tm calendar{};
    ASSERT_NE(gmtime_r(&now, &calendar), nullptr);
    char date[20];
    ASSERT_EQ(std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &calendar), 19u);
    EXPECT_EQ(analysis.VerifyCertificate(WideFromNarrow(date)), row.status);
    KZ4XAdES engine;
    EXPECT_EQ(analysis.VerifyCertificateOffline(&engine, der, now), row.offline);
  }
}

}  // namespace
