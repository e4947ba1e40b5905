// Trusted lists in KZ4XAdES: SetTsl, GetTsl, both forms of CheckTsl and the trusted-list modes of
// VerifyCertificate against lists made and signed in the tests, read from text and served over
// loopback HTTPS; KZ4QCStatement and CheckIssuerNccertAddress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "ScopedEnv.h"
#include "ServedFile.h"
#include "StatusTestSupport.h"
#include "QcStatementsDer.h"
#include "TrustedListFixtures.h"

namespace {

using namespace statustest;
using kz4test::ChainStores;
using tslfix::ListSigner;
using tslfix::Service;

class TrustedLists : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_operator = new ListSigner("KZ4 Test TSL Operator");
    // Every copy of the HTTP layer reads its trust once, at its first exchange: set it first.
    if (const auto pki = kz4test::PkiDir()) {
      s_trust = new kz4test::ScopedEnv("KZ4_HTTP_CA_FILE", (*pki / "ca-bundle.crt").string());
    }
  }
  static void TearDownTestSuite() {
    delete s_trust;
    s_trust = nullptr;
    delete s_operator;
    s_operator = nullptr;
  }
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    const auto ports = kz4test::HttpPorts();
    if (!pki || !ports) {
      GTEST_SKIP() << "test PKI or loopback HTTP server missing (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_https = "https://127.0.0.1:" + std::to_string(ports->https);
    m_issuerName = tslfix::IssuerNameByOpenSsl(m_pki / "signer.der");
    m_intermediate = kz4test::Base64Of(ReadBytes(m_pki / "intermediate.der"));
    // The list holds the certificate as xmlsec1 wrote it out: lines end with LF.
    for (size_t at = m_intermediate.find('\r'); at != std::string::npos;
         at = m_intermediate.find('\r', at)) {
      m_intermediate.erase(at, 1);
    }
    m_signer = ReadBytes(m_pki / "signer.der");
  }

  std::string Signed(const std::string& services, const std::string& scheme = "") const {
    return s_operator->Sign(tslfix::ListDocument(scheme, services));
  }
  // The intermediate CA named and listed: the signer's issuer.
  std::string GoodList() const { return Signed(Service(m_issuerName, m_intermediate)); }
  std::string Unsigned() const {
    std::string list = tslfix::ListDocument("", Service(m_issuerName, m_intermediate));
    list.erase(list.find("<ds:Signature>"), sizeof(tslfix::kSignatureTemplate) - 1);
    return list;
  }

  static ListSigner* s_operator;
  static kz4test::ScopedEnv* s_trust;
  kz4test::ScopedEnv m_signers{"KZ4_TSL_SIGNER_CERTS", s_operator->cert().string()};
  kz4test::ScopedEnv m_noLists{"KZ4_TSL_LIST_OF_LISTS_URL", "https://127.0.0.1:1/lotl.xml"};
  kz4test::ScopedEnv m_noNational{"KZ4_TSL_NATIONAL_URL", "https://127.0.0.1:1/pl.xml"};
  fs::path m_pki;
  std::string m_https;
  std::string m_issuerName;
  std::string m_intermediate;
  Bytes m_signer;
};

ListSigner* TrustedLists::s_operator = nullptr;
kz4test::ScopedEnv* TrustedLists::s_trust = nullptr;

std::string GetTslText(KZ4XAdES& x, int32_t kind) {
  const int32_t length = x.GetTsl(nullptr, 0, kind);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  EXPECT_EQ(x.GetTsl(text.data(), length, kind), length);
  text.resize(static_cast<size_t>(length));
  return text;
}

TEST_F(TrustedLists, SetTslAndGetTsl) {
  const std::string list = GoodList();
  // A byte-order mark and stray bytes before the document are dropped.
  const kz4test::ServedFile lotl("lotl.xml", "\xEF\xBB\xBFjunk" + list);
  const kz4test::ServedFile national("national.xml", list);
  const kz4test::ScopedEnv builtIn("KZ4_TSL_LIST_OF_LISTS_URL", m_https + lotl.path());
  const std::string text = list.substr(list.find('<'));

  KZ4XAdES x;
  EXPECT_EQ(x.GetTsl(nullptr, 0, 0), 0);  // no issuer found yet
  EXPECT_EQ(x.GetTsl(nullptr, 0, 1), 0);
  EXPECT_EQ(x.SetTsl((m_https + lotl.path()).c_str(), 0), 0);
  EXPECT_EQ(GetTslText(x, 1), text);  // the list of trusted lists
  EXPECT_EQ(x.SetTsl("<given/>", 1), 0);
  EXPECT_EQ(GetTslText(x, 1), "<given/>");  // the national list comes first
  EXPECT_EQ(x.SetTsl((m_https + national.path()).c_str(), 0), 0);
  EXPECT_EQ(GetTslText(x, 1), list);
  // A buffer one short of the text gets nothing.
  std::string shortBuffer(list.size(), 'x');
  EXPECT_EQ(x.GetTsl(shortBuffer.data(), static_cast<int32_t>(list.size()) - 1, 1),
            static_cast<int32_t>(list.size()));
  EXPECT_EQ(shortBuffer, std::string(list.size(), 'x'));

  EXPECT_EQ(x.SetTsl("<x/>", 2), -2);
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_EQ(x.SetTsl((m_https + "/files/no-such-list.xml").c_str(), 0), -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_FILE_NOT_FOUND);
  EXPECT_EQ(GetTslText(x, 1), list);  // a failed load keeps what was held
  EXPECT_EQ(x.SetTsl("", 0), 0);
  EXPECT_EQ(x.GetTsl(nullptr, 0, 1), 0);
}

struct CheckCase {
  const char* label;
  std::string list;      // given with SetTsl mode 1 ("" none)
  std::string document;  // the certificate text, or a signature document
  int32_t index;
  std::string countersignatureId;
  unsigned long checkMode;
  int32_t result;
  uint32_t code;  // 0: the code the core's own check gives for the same list and text
  bool issuerFound;
};

TEST_F(TrustedLists, CheckTslTable) {
  const std::string good = GoodList();
  const std::string signerText = kz4test::Base64Of(m_signer);
  const kz4test::MiniCa otherCa("/C=PL/O=KZ4 Other/CN=KZ4 Other CA");
  const Bytes stranger = ReadBytes(otherCa.Issue("stranger", "/C=PL/O=KZ4 Other/CN=Obcy"));
  const std::string strangerText = kz4test::Base64Of(stranger);
  std::string altered = good;
  altered.replace(altered.find(m_issuerName), 4, "C=DE");
  const ListSigner foreignOperator("KZ4 Unknown Operator");
  const std::string foreignSigned =
      foreignOperator.Sign(tslfix::ListDocument("", Service(m_issuerName, m_intermediate)));
  // A signature by the stranger countersigned by the signer.
  const std::string countersigned =
      SignatureOf(stranger, " Id=\"outer\"",
                  "<ds:Object>" + SignatureOf(m_signer, " Id=\"counter-1\"") + "</ds:Object>");
  const std::string noKeyInfo =
      sigfix::Signature("ds:", "", sigfix::Reference("ds:", " URI=\"file:///tmp/a.txt\""));

  const CheckCase cases[] = {
      {"certificate text, issuer listed", good, signerText, -1, "", 0, 0, KZ4ER_OK, true},
      {"signature document, issuer listed", good, SignatureOf(m_signer), 0, "", 0, 0, KZ4ER_OK,
       true},
      {"countersignature by its Id", good, countersigned, 0, "counter-1", 0, 0, KZ4ER_OK, true},
      {"outer signature of another CA", good, countersigned, 0, "", 0, -7, 0, false},
      {"issuer under another CA", good, strangerText, -1, "", 0, -7, 0, false},
      {"unsigned list", Unsigned(), signerText, -1, "", 0, -7, KZ4ER_BAD_DATA, false},
      {"altered list", altered, signerText, -1, "", 0, -7, KZ4ER_BAD_DATA, false},
      {"list signed by another operator", foreignSigned, signerText, -1, "", 0, -7, KZ4ER_BAD_DATA,
       false},
      {"valid now with the national list", good, signerText, -1, "", 1, 0, KZ4ER_OK, false},
      {"not valid with an unsigned national list", Unsigned(), signerText, -1, "", 1, -8,
       KZ4ER_NO_ISSUER_CERTIFICATE, false},
      {"no document", good, "", 0, "", 0, -1, KZ4ER_INVALID_ARGUMENT, false},
      {"document that does not load", good, "<a><b></a>", 0, "", 0, -2, 0, false},
      {"signature without a certificate", good, noKeyInfo, 0, "", 0, -3,
       KZ4ER_XADES_TSL_NO_CERTIFICATE, false},
      {"no such signature", good, SignatureOf(m_signer), 4, "", 0, -3,
       KZ4ER_XADES_TSL_NO_CERTIFICATE, false},
      {"no such countersignature", good, countersigned, 0, "counter-9", 0, -3,
       KZ4ER_XADES_TSL_NO_CERTIFICATE, false},
      {"no list held", "", signerText, -1, "", 0, -6, KZ4ER_FILE_NOT_FOUND, false},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ChainStores stores;
    stores.AddCrl(m_pki / "crl-intermediate.crl.der");  // read by the national-list judgement
    KZ4XAdES x;
    if (!c.list.empty()) {
      ASSERT_EQ(x.SetTsl(c.list.c_str(), 1), 0);
    }
    std::vector<unsigned char> issuer = {9, 9};
    EXPECT_EQ(x.CheckTsl(nullptr, c.document.c_str(), 1, c.index, c.countersignatureId.c_str(),
                         c.checkMode, issuer, false),
              c.result);
    uint32_t code = c.code;
    if (code == 0 && c.result == -7) {
      KZ4Certificate core;
      core.SetTsl("", c.list.c_str());
      EXPECT_LT(core.CheckTsl(c.index < 0 ? c.document.c_str() : strangerText.c_str(), 2), 0);
      code = core.GetLastError();
    } else if (code == 0) {
      KZ4XAdES loader;
      loader.SetSignatureFile(1, c.document.c_str());
      code = loader.GetLastError();
    }
    EXPECT_EQ(x.GetLastError(), code);
    EXPECT_NE(x.GetLastError(), c.result == 0 ? 0u : KZ4ER_OK);
    const std::string found = GetTslText(x, 0);
    if (c.issuerFound) {
      EXPECT_EQ(found, m_intermediate);
      EXPECT_EQ(issuer.size(), m_intermediate.size() + 1);
      EXPECT_EQ(issuer.back(), 0);
    } else if (c.result != 0) {
      EXPECT_EQ(found, "");
      EXPECT_TRUE(issuer.empty());
    }
  }
}

TEST_F(TrustedLists, CheckTslReloadsTheList) {
  const std::string good = GoodList();
  const kz4test::ServedFile served("national-tsl.xml", good);
  const kz4test::ServedFile lotl("lotl-tsl.xml", good);
  const kz4test::ScopedEnv builtIn("KZ4_TSL_LIST_OF_LISTS_URL", m_https + lotl.path());
  const std::string signerText = kz4test::Base64Of(m_signer);
  KZ4XAdES x;
  // Short form: reload > 0 reads the list at the source.
  EXPECT_EQ(x.CheckTsl((m_https + served.path()).c_str(), 1, signerText.c_str(), 1, -1, "", 0), 0);
  EXPECT_EQ(GetTslText(x, 1), good);
  EXPECT_EQ(GetTslText(x, 0), m_intermediate);
  // An empty source reads the built-in address into the list of trusted lists and empties the
  // national list: the list of lists names no country list for this issuer, so it is not found.
  EXPECT_EQ(x.CheckTsl("", 1, signerText.c_str(), 1, -1, "", 0), -7);
  EXPECT_EQ(GetTslText(x, 1), good);  // the list of trusted lists, handed out for want of another
  EXPECT_EQ(x.GetTsl(nullptr, 0, 0), 0);
  // A list that cannot be read: -5, the lists held stay.
  EXPECT_EQ(
      x.CheckTsl((m_https + "/files/missing-tsl.xml").c_str(), 1, signerText.c_str(), 1, -1, "", 0),
      -5);
  EXPECT_EQ(x.GetLastError(), KZ4ER_FILE_NOT_FOUND);
  EXPECT_EQ(GetTslText(x, 1), good);
  // reload 0 uses what is held, whatever the source says.
  EXPECT_EQ(x.CheckTsl((m_https + served.path()).c_str(), 0, signerText.c_str(), 1, -1, "", 0), -7);
  ASSERT_EQ(x.SetTsl(good.c_str(), 1), 0);
  EXPECT_EQ(x.CheckTsl("ignored", 0, signerText.c_str(), 1, -1, "", 0), 0);
  EXPECT_EQ(GetTslText(x, 0), m_intermediate);
}

TEST_F(TrustedLists, VerifyCertificateWithTrustedLists) {
  const std::string document = SignatureOf(m_signer);
  // An outsider's lists: a genuine list of another CA whose certificate is swapped for the
  // signer's issuer, and the good list signed by an operator nobody configured.
  std::string swapped =
      Signed(Service(m_issuerName, kz4test::Base64Of(ReadBytes(m_pki / "root.der"))));
  const size_t listed = swapped.find("<tsl:X509Certificate>") + 21;
  swapped.replace(listed, swapped.find("</tsl:X509Certificate>", listed) - listed, m_intermediate);
  const ListSigner foreignOperator("KZ4 Unknown Operator");
  const std::string foreign =
      foreignOperator.Sign(tslfix::ListDocument("", Service(m_issuerName, m_intermediate)));
  struct Case {
    const char* label;
    std::string list;
    int32_t flags;
    bool valid;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"national list names the issuer", GoodList(), 0x4, true, KZ4ER_CERTIFICATE_QUALIFIED,
       "Valid qualified certificate"},
      {"both list bits: the national list", GoodList(), 0x6, true, KZ4ER_CERTIFICATE_QUALIFIED,
       "Valid qualified certificate"},
      {"stores mode, same certificate", GoodList(), 0, true, KZ4ER_OK,
       "Valid non-qualified certificate"},
      {"unsigned national list", Unsigned(), 0x4, false, KZ4ER_NO_ISSUER_CERTIFICATE,
       "Issuer not found"},
      {"altered list: the issuer's certificate swapped in", swapped, 0x4, false,
       KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"},
      {"list signed by another operator", foreign, 0x4, false, KZ4ER_NO_ISSUER_CERTIFICATE,
       "Issuer not found"},
      {"the issuer's name over another CA's certificate",
       Signed(Service(m_issuerName, kz4test::Base64Of(ReadBytes(m_pki / "root.der")))), 0x4, false,
       KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"},
      {"the issuer's CA service issues certificates that are not qualified",
       Signed(Service(m_issuerName, m_intermediate,
                      {tslfix::kCaType, tslfix::kGranted, "2016-07-01T00:00:00Z"})),
       0x4, true, KZ4ER_OK, "Valid non-qualified certificate"},
      {"the issuer's service withdrawn before the signer was issued",
       Signed(Service(m_issuerName, m_intermediate,
                      {tslfix::kQualifiedCaType, tslfix::kWithdrawn, "2020-01-01T00:00:00Z"},
                      {{tslfix::kQualifiedCaType, tslfix::kGranted, "2016-07-01T00:00:00Z"}})),
       0x14, false, KZ4ER_CERTIFICATE_NOT_VALID, "Certificate not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ChainStores stores;
    stores.AddCertificate("ROOT", m_pki / "root.der");
    stores.AddCertificate("CA", m_pki / "intermediate.der");
    stores.AddCrl(m_pki / "crl-root.crl.der");
    stores.AddCrl(m_pki / "crl-intermediate.crl.der");
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
    ASSERT_EQ(x.SetTsl(c.list.c_str(), 1), 0);
    int32_t status = -1;
    EXPECT_EQ(x.VerifyCertificate(0, nullptr, 0, 0, c.flags, &status), c.valid);
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(Description(x), c.text);
  }
}

// Mode 2 finds the country's list through the list of trusted lists at the built-in address.
TEST_F(TrustedLists, VerifyCertificateThroughTheListOfLists) {
  // The country is not the first part of this issuer's name, so the country search can work.
  const kz4test::MiniCa ca("/O=KZ4 TSL/C=PL/CN=KZ4 TSL Country CA");
  // A qualified certificate for signatures (QcCompliance, QcType esign).
  const fs::path leaf = ca.Issue("leaf", "/O=KZ4 TSL/C=PL/CN=Ewa Lis", qcder::ESignLine());
  const std::string caName = tslfix::IssuerNameByOpenSsl(leaf);
  const kz4test::ServedFile country(
      "pl-tsl.xml", Signed(Service(caName, kz4test::Base64Of(ReadBytes(ca.der())))));
  const std::string pointers =
      "<tsl:PointersToOtherTSL><tsl:OtherTSLPointer><tsl:Name xml:lang=\"PL\">PL</tsl:Name>"
      "<tsl:TSLLocation>" +
      m_https + country.path() +
      "</tsl:TSLLocation></tsl:OtherTSLPointer></tsl:PointersToOtherTSL>\n";
  const kz4test::ServedFile lotl("lotl-pointers.xml", Signed("", pointers));
  const kz4test::ScopedEnv builtIn("KZ4_TSL_LIST_OF_LISTS_URL", m_https + lotl.path());
  const ChainStores stores;
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(ReadBytes(leaf)).c_str()));
  int32_t status = 0;
  // The leaf's issuer has no CRL anywhere: its level needs none with 0x10.
  EXPECT_TRUE(x.VerifyCertificate(0, nullptr, 0, 0, 0x2 | 0x10, &status));
  EXPECT_EQ(x.GetLastError(), KZ4ER_CERTIFICATE_QUALIFIED);
  EXPECT_FALSE(GetTslText(x, 1).empty());  // the list of trusted lists stays for later checks
  // Without 0x2 the same certificate has no issuer in the stores.
  EXPECT_FALSE(x.VerifyCertificate(0, nullptr, 0, 0, 0x10, &status));
  EXPECT_EQ(x.GetLastError(), KZ4ER_NO_ISSUER_CERTIFICATE);
}

TEST_F(TrustedLists, QcStatementAndIssuerAddress) {
  const kz4test::TempDir dir;
  // id-etsi-qcs-QcCompliance and QcSSCD inside qcStatements, beside key usage and policies.
  const prototest::MadeCertificate qualified = prototest::MakeCertificate(
      dir, "qc", "/C=PL/CN=Kwalifikowany",
      {"keyUsage=critical,digitalSignature,nonRepudiation", "certificatePolicies=0.4.0.194112.1.2",
       "1.3.6.1.5.5.7.1.3=DER:30143008060604008e4601013008060604008e460104"});
  const prototest::MadeCertificate bare =
      prototest::MakeCertificate(dir, "v1", "/C=PL/CN=Bez rozszerzen", {}, true);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(qualified.bytes).c_str()));
  const char* text = x.KZ4QCStatement(0, nullptr, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  const std::vector<unsigned char> bytes = Base64TextToBytes(text);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  // Rows of texts: the key usage row first, then the policies, as in the certificate.
  const std::string joined(bytes.begin(), bytes.end());
  EXPECT_EQ(joined.rfind(std::string("2.5.29.15\0", 10), 0), 0u);
  const std::string zero(1, '\0');
  EXPECT_NE(joined.find(zero + zero + "2.5.29.32" + zero), std::string::npos);
  EXPECT_NE(joined.find("digitalSignature"), std::string::npos);

  struct Case {
    const char* label;
    std::string document;
    int32_t n;
    int32_t kind;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"kind 4", SignatureOf(qualified.bytes), 0, 4, KZ4ER_INVALID_ARGUMENT, "Invalid argument"},
      {"kind -1", SignatureOf(qualified.bytes), 0, -1, KZ4ER_INVALID_ARGUMENT, "Invalid argument"},
      {"negative n", SignatureOf(qualified.bytes), -1, 0, KZ4ER_INVALID_ARGUMENT,
       "Invalid argument"},
      {"no such signature", SignatureOf(qualified.bytes), 2, 0, KZ4ER_CERTIFICATE_NOT_FOUND,
       "Internal error - no certificate in signature node"},
      {"no extension described", SignatureOf(bare.bytes), 0, 0, KZ4ER_XADES_QC_STATEMENT_NOT_FOUND,
       "QCStatement not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KZ4XAdES y;
    ASSERT_TRUE(y.SetSignatureFile(1, c.document.c_str()));
    EXPECT_EQ(y.KZ4QCStatement(c.n, "reserved", c.kind), nullptr);
    EXPECT_EQ(y.GetLastError(), c.code);
    EXPECT_EQ(Description(y), c.text);
  }

  // CheckIssuerNccertAddress answers 0 whatever it finds; only a missing certificate is noted.
  KZ4XAdES z;
  ASSERT_TRUE(z.SetSignatureFile(1, SignatureOf(qualified.bytes).c_str()));
  EXPECT_EQ(z.CheckIssuerNccertAddress(0), 0);
  EXPECT_EQ(z.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(z.CheckIssuerNccertAddress(7), 0);
  EXPECT_EQ(z.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  EXPECT_EQ(Description(z), "Internal error - no certificate in signature node");
}

}  // namespace
