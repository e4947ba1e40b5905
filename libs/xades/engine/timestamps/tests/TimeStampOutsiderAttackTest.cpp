// Genuine time-stamped signatures edited by an outsider who holds no key but can have the test
// authority stamp any bytes: VerifyXadesT must not answer valid for a token that is not over the
// signature value the signature carries, and the readers report only what such a token holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "PrivateTsaConfig.h"
#include "timestamps/TimeStampSteps.h"
#include "tests/TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using tstest::Bytes;

constexpr char kDsigNs[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kValueOpen[] = "<ds:SignatureValue";
constexpr char kValueClose[] = "</ds:SignatureValue>";

// The bare SignatureValue element with only the XML-DSig declaration around the text.
std::string BareValueElement(const std::string& text) {
  return std::string("<ds:SignatureValue xmlns:ds=\"") + kDsigNs + "\">" + text + kValueClose;
}

// Where the content of the n-th EncapsulatedTimeStamp starts and how long it is.
std::pair<size_t, size_t> TokenSpan(const std::string& document, int n = 0) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = document.find("EncapsulatedTimeStamp Id=", at + 1);
  }
  EXPECT_NE(at, std::string::npos) << "no EncapsulatedTimeStamp " << n;
  const size_t open = document.find('>', at) + 1;
  return {open, document.find("</", open) - open};
}

std::string TokenTextOf(const std::string& document, int n = 0) {
  const auto [open, length] = TokenSpan(document, n);
  return document.substr(open, length);
}

std::string WithTokenText(std::string document, const std::string& text, int n = 0) {
  const auto [open, length] = TokenSpan(document, n);
  document.replace(open, length, text);
  return document;
}

// Where the content of the first signature's SignatureValue starts and how long it is.
std::pair<size_t, size_t> ValueSpan(const std::string& document) {
  const size_t element = document.find(kValueOpen);
  EXPECT_NE(element, std::string::npos);
  const size_t open = document.find('>', element) + 1;
  return {open, document.find(kValueClose, open) - open};
}

std::string WithValueContent(std::string document, const std::string& content) {
  const auto [open, length] = ValueSpan(document);
  document.replace(open, length, content);
  return document;
}

std::string ValueContent(const std::string& document) {
  const auto [open, length] = ValueSpan(document);
  return document.substr(open, length);
}

class TimeStampOutsiderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    const auto port = tstest::TsaPort();
    if (!pki || !port) {
      GTEST_SKIP() << "test PKI or time-stamp server missing (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_port = *port;
    m_store = std::make_unique<signtest::SignerStore>(m_pki);
    kz4test::TrustTestPki(m_pki);  // a stamp is written only when its authority is trusted
    m_config = kz4test::PrivateTsaConfig(m_pki, m_dir.path());
  }

  // A signature of the object, added to earlier (a ZOLM file of signatures) when it is given.
  std::string SignedText(const char* object, const std::string& earlier = {}) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(m_pki / "signer.der").c_str()));
    EXPECT_TRUE(x.SetXMLToSign(1, "", object));
    uint32_t options = 1;
    if (!earlier.empty()) {
      EXPECT_TRUE(x.SetSignatureFile(1, earlier.c_str())) << ErrorText(x);
      options |= 4;
    }
    EXPECT_TRUE(x.SignEx(0, "", "", options, 0, 2)) << ErrorText(x);
    return Signed(x);
  }

  // The signature at index stamped by the loopback authority.
  std::string Stamped(const std::string& document, int32_t index, const std::string& tag) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    EXPECT_TRUE(
        x.XadesTSign(index, "", tstest::Url(m_port, "/tsa/" + tag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    return Signed(x);
  }

  // A token from the test authority over the bytes, with the chain its configuration names or
  // with the certificates of certsFile in its place.
  Bytes TokenOver(const std::string& data, const std::string& certsFile = {}) {
    std::filesystem::path config = m_config;
    if (!certsFile.empty()) {
      std::string text = kz4test::ReadFileBytes(m_config);
      const size_t line = text.find("\ncerts");
      EXPECT_NE(line, std::string::npos);
      text.replace(line + 1, text.find('\n', line + 1) - line - 1, "certs = " + certsFile);
      config = m_dir.WriteFile("tsa-certs.cnf", text);
    }
    const auto input = m_dir.WriteFile("data.bin", data);
    const auto query = m_dir.path() / "q.tsq";
    const auto token = m_dir.path() / "token.der";
    signtest::RunOk({"openssl", "ts", "-query", "-data", input.string(), "-sha1", "-cert", "-out",
                     query.string()});
    signtest::RunOk({"openssl", "ts", "-reply", "-config", config.string(), "-queryfile",
                     query.string(), "-token_out", "-out", token.string()});
    const std::string bytes = kz4test::ReadFileBytes(token);
    return Bytes(bytes.begin(), bytes.end());
  }

  // The time GetDateTimeStamp reads from the first signature time stamp.
  static std::string TimeRead(const std::string& document) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    const int32_t length = x.GetDateTimeStamp(nullptr, 0, 1, -1);
    EXPECT_GT(length, 0) << ErrorText(x);
    if (length <= 0) {
      return {};
    }
    std::string time(static_cast<size_t>(length) + 1, '\0');
    EXPECT_EQ(x.GetDateTimeStamp(time.data(), length, 0, -1), length);
    time.resize(static_cast<size_t>(length));
    return time;
  }

  static int32_t Verify(const std::string& document, int32_t index) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      ADD_FAILURE() << "not loaded: " << ErrorText(x);
      return 1;
    }
    return x.VerifyXadesT(index);
  }

  std::filesystem::path m_pki;
  int m_port = 0;
  std::unique_ptr<signtest::SignerStore> m_store;
  kz4test::TempDir m_dir;
  std::filesystem::path m_config;
};

// The value's text, or where the engine looks for it, changed so that a token made once over a
// text of the attacker's choosing would fit every signature edited the same way.
TEST_F(TimeStampOutsiderAttack, TokenNotOverTheCarriedValueIsRefused) {
  const std::string stamped = Stamped(SignedText("<a>1</a>"), 0, "outsider-1");
  ASSERT_EQ(Verify(stamped, -1), 0);
  const std::string value = ValueContent(stamped);
  ASSERT_FALSE(value.empty());
  const size_t valueAt = stamped.find(kValueOpen);

  struct Case {
    const char* name;
    std::string document;
  };
  const Case cases[] = {
      {"value as a CDATA section, token over the empty element",
       WithTokenText(WithValueContent(stamped, "<![CDATA[" + value + "]]>"),
                     BytesToBase64Text(TokenOver(BareValueElement(""))))},
      {"line break and comment before the value, token over the line break",
       WithTokenText(WithValueContent(stamped, "\n<!-- -->" + value),
                     BytesToBase64Text(TokenOver(BareValueElement("\n"))))},
      {"value split by a comment, token over its first half",
       WithTokenText(
           WithValueContent(stamped, value.substr(0, 8) + "<!-- -->" + value.substr(8)),
           BytesToBase64Text(TokenOver(BareValueElement(value.substr(0, 8)))))},
      {"decoy SignatureValue of another namespace first, token over the decoy",
       WithTokenText(std::string(stamped).insert(valueAt, "<ds:SignatureValue xmlns:ds=\"urn:"
                                                          "kz4:decoy\">QUFBQQ==</ds:"
                                                          "SignatureValue>"),
                     BytesToBase64Text(TokenOver(BareValueElement("QUFBQQ=="))))},
      {"decoy in other letter case first, token over the decoy",
       WithTokenText(std::string(stamped).insert(valueAt, "<ds:signaturevalue>QUFBQQ==</ds:"
                                                          "signaturevalue>"),
                     BytesToBase64Text(TokenOver(BareValueElement("QUFBQQ=="))))},
      {"line break added inside the value, genuine token kept",
       WithValueContent(stamped, value.substr(0, 8) + "\n" + value.substr(8))},
      {"SignatureValue Id changed, genuine token kept",
       std::string(stamped).replace(stamped.find("Id=\"", valueAt) + 4, 1, "X")},
      {"forged EncapsulatedTimeStamp in front of the genuine one",
       std::string(stamped).insert(
           stamped.find("<xades:EncapsulatedTimeStamp"),
           "<xades:EncapsulatedTimeStamp>" + BytesToBase64Text(TokenOver("inne dane")) +
               "</xades:EncapsulatedTimeStamp>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verify(c.document, -1), -5);
  }
  // The value split by a comment still reads whole: a token over the bare element holding the
  // whole value, as other tools stamp it, holds.
  EXPECT_EQ(Verify(WithTokenText(WithValueContent(stamped, value.substr(0, 8) + "<!-- -->" +
                                                             value.substr(8)),
                                 BytesToBase64Text(TokenOver(BareValueElement(value)))),
                   -1),
            0);
}

// The stored token's container edited around a genuine token: a second token beside it, or a
// further SignatureTimeStamp without one.
TEST_F(TimeStampOutsiderAttack, ContainerEditsAroundTheGenuineToken) {
  const std::string stamped = Stamped(SignedText("<a>1</a>"), 0, "outsider-5");
  const std::string genuine = TokenTextOf(stamped);
  const std::string other = BytesToBase64Text(TokenOver("inne dane"));
  const size_t end = stamped.find("</xades:UnsignedSignatureProperties>");
  ASSERT_NE(end, std::string::npos);
  struct Case {
    const char* name;
    std::string document;
    int32_t expected;
  };
  const Case cases[] = {
      {"second token appended in the same EncapsulatedTimeStamp",
       WithTokenText(stamped, genuine + other), -3},
      {"second token prepended in the same EncapsulatedTimeStamp",
       WithTokenText(stamped, other + genuine), -3},
      {"further SignatureTimeStamp without a token",
       std::string(stamped).insert(end, "<xades:SignatureTimeStamp Id=\"ts-empty\"/>"), -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verify(c.document, -1), c.expected);
  }

  // A forged token after the genuine one in the same SignatureTimeStamp counts as much as the
  // first: the stamp fails. It is never the one read: the time read back is the genuine token's.
  const size_t close = stamped.find("</xades:EncapsulatedTimeStamp>");
  ASSERT_NE(close, std::string::npos);
  const std::string trailing = std::string(stamped).insert(
      close + std::string("</xades:EncapsulatedTimeStamp>").size(),
      "<xades:EncapsulatedTimeStamp>" + other + "</xades:EncapsulatedTimeStamp>");
  EXPECT_EQ(Verify(trailing, -1), -5);
  EXPECT_EQ(TimeRead(trailing), TimeRead(stamped));
}

// Two signatures of a ZOLM file, each stamped: a token moved from one to the other does not fit.
TEST_F(TimeStampOutsiderAttack, TokenMovedBetweenSignaturesOfOneFileIsRefused) {
  const std::string both = SignedText("<b>2</b>", SignedText("<a>1</a>"));
  const std::string stamped = Stamped(Stamped(both, 0, "outsider-2"), 1, "outsider-3");
  ASSERT_EQ(Verify(stamped, -1), 0);
  const std::string first = TokenTextOf(stamped, 0);
  const std::string second = TokenTextOf(stamped, 1);
  ASSERT_NE(first, second);
  EXPECT_EQ(Verify(WithTokenText(stamped, second, 0), -1), -5);
}

// A token carrying other genuine certificates besides the authority's: it verifies, and the
// certificate read back is the authority's, the one its signature was verified with.
TEST_F(TimeStampOutsiderAttack, ReaderReportsTheCertificateThatSigned) {
  const std::string stamped = Stamped(SignedText("<a>1</a>"), 0, "outsider-4");
  KZ4XAdES probe;
  ASSERT_TRUE(probe.SetSignatureFile(1, stamped.c_str()));
  std::string stampedText;
  {
    KZ4XMLObject document;
    ASSERT_GE(document.setXml(stamped.c_str(), true), 0);
    std::string ds;
    std::string xades;
    std::vector<xercesc::DOMNode*> nodes;
    ASSERT_EQ(KZ4XAdESTestAccess::GetPrefix(probe, document.getDoc(), ds, xades, nodes), 2);
    stampedText = kz4::xades::timestamp::StampedSignatureValueText(nodes[0], ds);
  }
  ASSERT_FALSE(stampedText.empty());
  const auto others = m_dir.WriteFile(
      "others.pem", kz4test::ReadFileBytes(m_pki / "signer.crt") +
                        kz4test::ReadFileBytes(m_pki / "signer-revoked.crt"));
  const std::string edited =
      WithTokenText(stamped, BytesToBase64Text(TokenOver(stampedText, others.string())));
  ASSERT_EQ(Verify(edited, -1), 0);

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, edited.c_str()));
  const int32_t length = x.ReadXadesTCertificate(nullptr, 0, 1, -1, false);
  ASSERT_GT(length, 0) << ErrorText(x);
  Bytes certificate(static_cast<size_t>(length));
  ASSERT_EQ(x.ReadXadesTCertificate(certificate.data(), length, 0, -1, false), length);
  EXPECT_EQ(certificate, Bytes(signtest::ReadBytes(m_pki / "tsa.der")));
}

}  // namespace
