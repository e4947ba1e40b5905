// Asking the time-stamp server for a checked token: the request step other members share, and
// the engine's request over a signature's value, against `openssl ts -reply` behind a loopback
// server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "KZ4XMLCodes.h"
#include "timestamps/TimeStampSteps.h"
#include "tests/TimeStampTestSupport.h"

namespace {

namespace ts = kz4::xades::timestamp;
using tstest::AsText;
using tstest::Bytes;
using tstest::Url;

// A port of 127.0.0.1 on which nothing listens: bound once by us and closed again.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

Bytes Sha1Of(const std::string& text) {
  const std::string hex = tstest::Sha1Hex(text);
  Bytes bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string Basic(const std::string& pair) {
  return "Authorization: Basic " +
         signtest::RunOk({"openssl", "base64", "-A"}, pair) + "\n";
}

TEST(TimeStampRequest, GrantedTokenIsCheckedAndOverTheImprint) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_TSA(port);
  const kz4test::TempDir dir;
  const std::string data = "podpis do oznaczenia czasem";
  const ts::TokenAnswer answer =
      ts::RequestToken(Sha1Of(data), Url(port, "/tsa/step-granted"), nullptr, nullptr);
  ASSERT_FALSE(answer.failure.has_value());
  EXPECT_NE(tstest::VerifyToken(pki, answer.token, tstest::Sha1Hex(data), dir)
                .find("Verification: OK"),
            std::string::npos);
  const tstest::QueryImprint asked = tstest::KeptQueryImprint(port, "step-granted", dir);
  EXPECT_EQ(asked.algorithm, "sha1");
  EXPECT_EQ(asked.hex, tstest::Sha1Hex(data));
  const std::string headers = AsText(tstest::Fetch(port, "/headers/step-granted"));
  EXPECT_NE(headers.find("Content-Type: application/timestamp-query"), std::string::npos);
  EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
}

TEST(TimeStampRequest, FailuresAnswerNoTokenAndTheirKind) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_TSA(port);
  struct Case {
    const char* name;
    std::string url;
    Bytes imprint;
    const char* login;
    ts::TokenFailureKind kind;
  };
  const Bytes imprint = Sha1Of("dane");
  const Case cases[] = {
      {"rejection", Url(port, "/tsa/status/2/step-rejected"), imprint, nullptr,
       ts::TokenFailureKind::kNotGranted},
      {"granted with modifications", Url(port, "/tsa/status/1/step-mods"), imprint, nullptr,
       ts::TokenFailureKind::kNotGranted},
      {"not DER", Url(port, "/garbage"), imprint, nullptr,
       ts::TokenFailureKind::kAnswerUnreadable},
      {"HTTP 500", Url(port, "/error"), imprint, nullptr, ts::TokenFailureKind::kAnswerUnreadable},
      {"token over other data", Url(port, "/tsa/other-data/step-other"), imprint, nullptr,
       ts::TokenFailureKind::kAnswerUnreadable},
      {"token with another nonce", Url(port, "/tsa/other-nonce/step-nonce"), imprint, nullptr,
       ts::TokenFailureKind::kAnswerUnreadable},
      {"closed port", Url(ClosedPort(), "/tsa/step-closed"), imprint, nullptr,
       ts::TokenFailureKind::kRequestFailed},
      {"not an address", "tsa.example", imprint, nullptr, ts::TokenFailureKind::kRequestFailed},
      {"imprint of SHA-256 length", Url(port, "/tsa/step-long"), Bytes(32, 0x11), nullptr,
       ts::TokenFailureKind::kRequestFailed},
      {"line break in the login", Url(port, "/tsa/step-crlf"), imprint, "jan\r\nX-Extra: 1",
       ts::TokenFailureKind::kRequestFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ts::TokenAnswer answer = ts::RequestToken(c.imprint, c.url, c.login, "haslo");
    ASSERT_TRUE(answer.failure.has_value());
    EXPECT_EQ(*answer.failure, c.kind);
    EXPECT_TRUE(answer.token.empty());
  }
}

TEST(TimeStampRequest, BasicAuthorisationOnlyWithALogin) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_TSA(port);
  struct Case {
    const char* tag;
    const char* login;
    const char* password;
    const char* pair;  // what the header carries; null: no header
  };
  const Case cases[] = {
      {"auth-both", "jan", "tajne haslo", "jan:tajne haslo"},
      {"auth-no-password", "jan", nullptr, "jan:"},
      {"auth-empty-password", "jan", "", "jan:"},
      {"auth-empty-login", "", "tajne", nullptr},
      {"auth-no-login", nullptr, "tajne", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const ts::TokenAnswer answer =
        ts::RequestToken(Sha1Of(c.tag), Url(port, std::string("/tsa/") + c.tag), c.login,
                         c.password);
    EXPECT_FALSE(answer.failure.has_value());
    const std::string headers = AsText(tstest::Fetch(port, std::string("/headers/") + c.tag));
    if (c.pair == nullptr) {
      EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
    } else {
      EXPECT_NE(headers.find(Basic(c.pair)), std::string::npos) << headers;
    }
  }
}

struct SignatureForm {
  const char* name;
  const char* ds;
  const char* xades;
  uint32_t options;
  uint32_t signatureHash;
};

class EngineRequest : public tstest::TimeStampTest {};

TEST_F(EngineRequest, StampsTheCanonicalSignatureValueWithSha1) {
  const std::filesystem::path& pki = m_pki;
  const int port = m_port;
  const kz4test::TempDir& dir = m_dir;
  const signtest::SignerStore store(pki);
  const SignatureForm forms[] = {
      {"default prefixes", "", "", 1, KZ4XADES_HASH_SHA1},
      {"own prefixes, SHA-256 signature", "dsig:", "xa", 1, KZ4XADES_HASH_SHA256},
      {"no prefixes, SHA-512 signature", "", "", 2, KZ4XADES_HASH_SHA512},
  };
  int n = 0;
  for (const SignatureForm& form : forms) {
    SCOPED_TRACE(form.name);
    const signtest::HashChoice hashes(KZ4XADES_HASH_SHA256, form.signatureHash);
    KZ4XAdES signer;
    ASSERT_TRUE(signer.SetHashType(KZ4XADES_HASH_SIGNATURE, form.signatureHash));
    ASSERT_TRUE(signer.SetCertificateSHA1_2(signtest::Sha1Thumbprint(pki / "signer.der").c_str()));
    ASSERT_TRUE(signer.SetXMLToSign(1, "", "<faktura nr=\"1\"><kwota>5</kwota></faktura>"));
    ASSERT_TRUE(signer.SignEx(0, form.ds, form.xades, form.options, 0, 2))
        << engtest::ErrorText(signer);
    const std::string document = engtest::Signed(signer);

    const std::string tag = "engine-" + std::to_string(n++);
    int32_t outcome = -1;
    const std::string text = tstest::SendDataToTSAServer(
        signer, document, Url(port, "/tsa/" + tag).c_str(), nullptr, nullptr, outcome);
    ASSERT_EQ(outcome, 0);
    // The text's lines are 76 characters joined by CR LF.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 77u);
    }
    const Bytes token = Base64TextToBytes(text);
    const std::string canonical = CanonicalSignatureValue(document);
    ASSERT_NE(canonical.find("SignatureValue"), std::string::npos);
    const std::string imprint = tstest::Sha1Hex(canonical);
    EXPECT_EQ(tstest::KeptQueryImprint(port, tag, dir).hex, imprint);
    EXPECT_EQ(tstest::KeptQueryImprint(port, tag, dir).algorithm, "sha1");
    EXPECT_NE(tstest::VerifyToken(pki, token, imprint, dir).find("Verification: OK"),
              std::string::npos);
  }
}

TEST(TimeStampRequest, EngineOutcomesAndTheirRecord) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_TSA(port);
  const signtest::SignerStore store(pki);
  const kz4test::TempDir dir;
  const std::string document = tstest::SignedDocument();
  ASSERT_FALSE(document.empty());
  std::string noValue = document;
  const size_t open = noValue.find("<ds:SignatureValue");
  const size_t close = noValue.find("</ds:SignatureValue>");
  ASSERT_NE(close, std::string::npos);
  noValue.erase(open, close + 20 - open);
  struct Case {
    const char* name;
    const std::string& document;
    std::string url;
    int32_t outcome;
    uint32_t code;  // the record afterwards; KZ4ER_OK: untouched
  };
  const Case cases[] = {
      {"granted", document, Url(port, "/tsa/outcome-ok"), 0, KZ4ER_OK},
      {"no SignatureValue", noValue, Url(port, "/tsa/outcome-none"), 1, KZ4ER_OK},
      {"closed port", document, Url(ClosedPort(), "/tsa/x"), 3, KZ4ER_XML_NOT_CREATED},
      {"garbage", document, Url(port, "/garbage"), 4, KZ4ER_XML_NOT_CREATED},
      {"token over other data", document, Url(port, "/tsa/other-data/outcome-other"), 4,
       KZ4ER_XML_NOT_CREATED},
      {"rejected", document, Url(port, "/tsa/status/2/outcome-rejected"), 5,
       KZ4ER_XML_NOT_CREATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    const std::filesystem::path log = dir.path() / "operations.log";
    ASSERT_TRUE(x.LogAllOperation(log.string().c_str()));
    int32_t outcome = -1;
    const std::string token = tstest::SendDataToTSAServer(
        x, c.document, c.url.c_str(), "operator", "sekret-123", outcome);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(token.empty(), c.outcome != 0);
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(engtest::ErrorText(x), "");
    ASSERT_TRUE(x.LogAllOperation(nullptr));
    const std::string logged = kz4test::ReadFileBytes(log);
    EXPECT_EQ(logged.find("SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487") !=
                  std::string::npos,
              c.code != KZ4ER_OK)
        << logged;
    EXPECT_EQ(logged.find("sekret-123"), std::string::npos);
    EXPECT_EQ(logged.find("operator"), std::string::npos);
  }
}

}  // namespace
