// The RFC 3161 client against `openssl ts -reply` behind a loopback server, and the token reader.
#include <gtest/gtest.h>
#include <openssl/ts.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "HttpSession.h"
#include "OpenSslOutput.h"
#include "PrivateTsaConfig.h"
#include "KZ4XMLTimeStamp.h"
#include "ProtocolTestSupport.h"

namespace {

using prototest::Bytes;
using prototest::ReadBytes;
using prototest::Tool;
namespace fs = std::filesystem;

// Checks the time stamp client from request to token: an imprint goes to a loopback authority, and
// openssl verifies and prints the token that comes back. The last part of a request address is a
// tag under which the server records the headers, so ServerHeaders can fetch them afterwards and
// show what was sent, or that nothing was. Request gives 1 for a token, -1 for input it refuses,
// -2 for an unusable answer and -3 for a status other than granted. Request building and token
// reading are also tested without a server.
std::string Url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The string is built from a range, so zero octets in the DER are kept.
fs::path Write(const kz4test::TempDir& dir, const std::string& name, const Bytes& bytes) {
  return dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

// The SHA-1 of the text as upper-case hex, by openssl.
std::string Imprint(const std::string& text) {
  std::string out = Tool({"openssl", "dgst", "-sha1", "-r"}, text);
  // With -r the digest comes first on the line, followed by the input's name; 40 hex digits are
  // the 20 bytes of SHA-1.
  out = out.substr(0, 40);
  for (char& c : out) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The headers the server recorded for the tag; empty when nothing was posted under it.
std::string ServerHeaders(int port, const std::string& tag) {
  HttpSession session;
  Bytes answer;
  // Failing to open the session or to get an answer also gives empty text.
  if (session.Open(Url(port, "/headers/" + tag).c_str()) != 0 ||
      session.Request({}, answer, "", "GET") != 0) {
    return {};
  }
  return std::string(answer.begin(), answer.end());
}

// genTime as openssl's text prints it: "Dec  2 16:57:00 2026 GMT".
std::string AsOpensslText(const std::string& genTime) {
  std::tm tm{};
  // The format covers the 14 digits and leaves the closing Z unread, which strptime allows.
  EXPECT_TRUE(strptime(genTime.c_str(), "%Y%m%d%H%M%S", &tm) != nullptr) << genTime;
  char text[64];
  // %e pads a one-digit day with a space, as openssl does: 20261202165700Z becomes "Dec  2
  // 16:57:00 2026 GMT".
  std::strftime(text, sizeof text, "%b %e %H:%M:%S %Y GMT", &tm);
  return text;
}

TEST(KZ4XMLTimeStamp, TokenFromTheAuthorityVerifiesWithOpenssl) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "tsa");
  const kz4test::TempDir dir;
  const std::string imprint = Imprint("dokument do oznaczenia czasem");
  KZ4XMLTimeStamp stamp;
  Bytes token;
  ASSERT_EQ(
      stamp.Request(imprint.c_str(), Url(port, "/tsa/granted").c_str(), nullptr, nullptr, token),
      1);
  const fs::path file = Write(dir, "token.der", token);
  // Only root and intermediate are supplied, so the authority's own certificate has to come from
  // the token. The check uses the imprint itself, as the client never saw the text.
  EXPECT_NE(Tool({"openssl", "ts", "-verify", "-digest", imprint, "-in", file.string(), "-token_in",
                  "-CAfile", (pki / "root.crt").string(), "-untrusted",
                  (pki / "intermediate.crt").string()})
                .find("Verification: OK"),
            std::string::npos);
  // The authority's certificate is the signer's, not whichever the token lists last.
  EXPECT_EQ(stamp.GetCertificate(), ReadBytes(pki / "tsa.der"));
  const std::string text =
      Tool({"openssl", "ts", "-reply", "-in", file.string(), "-token_in", "-text"});
  EXPECT_NE(text.find("Time stamp: " + AsOpensslText(stamp.GetTime())), std::string::npos)
      << stamp.GetTime() << "\n"
      << text;
  const std::string headers = ServerHeaders(port, "granted");
  EXPECT_NE(headers.find("Content-Type: application/timestamp-query"), std::string::npos);
  EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;

  // The token read again, alone and inside its whole answer, gives the same.
  KZ4XMLTimeStamp reader;
  // A second object that has made no request shows that certificate and time are read from the
  // token and not remembered from the exchange.
  ASSERT_EQ(reader.ReadToken(token), 1);
  EXPECT_EQ(reader.GetCertificate(), stamp.GetCertificate());
  EXPECT_EQ(reader.GetTime(), stamp.GetTime());
}

TEST(KZ4XMLTimeStamp, AuthorizationOnlyWithALogin) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "tsa");
  struct Case {
    const char* tag;
    const char* login;
    const char* password;
    int result;
    const char* pair;  // what the header carries in base64; null: no header
  };
  // The header needs a login that is not empty and a password that is not null; an empty password
  // is still sent, as "jan:". A CR or LF would end the header line and start another, so such a
  // login or password is refused with -1.
  const Case cases[] = {
      {"login", "jan", "tajne haslo", 1, "jan:tajne haslo"},
      {"empty-password", "jan", "", 1, "jan:"},
      {"no-password", "jan", nullptr, 1, nullptr},
      {"empty-login", "", "tajne", 1, nullptr},
      {"no-login", nullptr, "tajne", 1, nullptr},
      {"cr-in-login", "jan\r\nX-Injected: 1", "tajne", -1, nullptr},
      {"lf-in-password", "jan", "tajne\nX-Injected: 1", -1, nullptr},
  };
  const std::string imprint = Imprint("naglowki");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    KZ4XMLTimeStamp stamp;
    Bytes token;
    EXPECT_EQ(stamp.Request(imprint.c_str(), Url(port, std::string("/tsa/") + c.tag).c_str(),
                            c.login, c.password, token),
              c.result);
    const std::string headers = ServerHeaders(port, c.tag);
    if (c.result < 0) {
      EXPECT_EQ(headers, "");  // nothing was sent
    } else if (c.pair == nullptr) {
      EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
    } else {
      // -A keeps the base64 on one line, as the header needs: "jan:" gives "amFuOg==". The newline
      // in the search makes sure that nothing follows the value.
      const std::string encoded = Tool({"openssl", "base64", "-A"}, c.pair);
      EXPECT_NE(headers.find("Authorization: Basic " + encoded + "\n"), std::string::npos)
          << headers;
    }
  }
}

TEST(KZ4XMLTimeStamp, AnswersThatGiveNoToken) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "tsa");
  const std::string imprint = Imprint("odmowa");
  struct Case {
    const char* name;
    std::string url;
    int result;
  };
  // Any authority status but 0 gives -3, even 1, which grants with modifications. Status 0 without
  // a fitting token gives -2, like the answers that are no time stamp response.
  const Case cases[] = {
      {"granted with modifications", Url(port, "/tsa/status/1/a"), -3},
      {"rejection", Url(port, "/tsa/status/2/b"), -3},
      {"waiting", Url(port, "/tsa/status/3/c"), -3},
      {"granted without a token", Url(port, "/tsa/status/0/d"), -2},
      {"token for another nonce", Url(port, "/tsa/other-nonce/e"), -2},
      {"not DER", Url(port, "/garbage"), -2},
      {"HTTP error", Url(port, "/error"), -2},
      {"session cannot be opened", "ftp://127.0.0.1/tsa", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLTimeStamp stamp;
    // Filled beforehand to show that a failed request leaves the caller's token untouched rather
    // than clearing it.
    Bytes token = {0xAA};
    EXPECT_EQ(stamp.Request(imprint.c_str(), c.url.c_str(), nullptr, nullptr, token), c.result);
    EXPECT_EQ(token, Bytes{0xAA});
    EXPECT_TRUE(stamp.GetCertificate().empty());
  }
  KZ4XMLTimeStamp stamp;
  Bytes token;
  EXPECT_EQ(stamp.Request("not hex", Url(port, "/tsa/x").c_str(), nullptr, nullptr, token), -1);
}

TEST(KZ4XMLTimeStamp, NoncesAreValidDerIntegers) {
  const std::string imprint = Imprint("nonce");
  std::set<Bytes> seen;
  // The nonce differs from run to run, and faults in its first octet would show up only for some
  // values: 80 or more reads as a negative INTEGER, and a needless 00 is not minimal DER. Many
  // rounds make it likely that such values occur.
  for (int i = 0; i < 2000; ++i) {
    Bytes nonce;
    const Bytes request = BuildTimeStampRequest(imprint.c_str(), &nonce);
    ASSERT_EQ(nonce.size(), 8u);
    const unsigned char* p = request.data();
    // d2i_TS_REQ advances the pointer it is given, so a copy is passed. The result belongs to the
    // test and is freed at the end of the round.
    TS_REQ* parsed = d2i_TS_REQ(nullptr, &p, static_cast<long>(request.size()));
    ASSERT_NE(parsed, nullptr) << "request " << i << " is not DER";
    const ASN1_INTEGER* value = TS_REQ_get_nonce(parsed);
    ASSERT_NE(value, nullptr);
    // Positive and minimal: openssl gives back the same content octets.
    EXPECT_EQ(ASN1_STRING_type(value), V_ASN1_INTEGER) << i;
    EXPECT_EQ(Bytes(ASN1_STRING_get0_data(value),
                    ASN1_STRING_get0_data(value) + ASN1_STRING_length(value)),
              nonce)
        << i;
    // Encoding the parsed request again has to give the same bytes, which checks the whole request
    // for DER and not just the nonce.
    const auto again = kz4::openssl::DerBytes(i2d_TS_REQ, parsed);
    ASSERT_TRUE(again.has_value()) << i;
    EXPECT_EQ(Bytes(again->begin(), again->end()), request) << i;
    TS_REQ_free(parsed);
    seen.insert(nonce);
  }
  // The set drops duplicates, so one repeated nonce would make it smaller than 2000.
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(KZ4XMLTimeStamp, ReadingTokens) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path query = dir.path() / "q.tsq";
  const fs::path reply = dir.path() / "r.tsr";
  const fs::path config = kz4test::PrivateTsaConfig(pki, dir.path());
  // Without certReq the authority leaves its certificates out.
  Tool({"openssl", "ts", "-query", "-sha1", "-digest", Imprint("bez certyfikatu"), "-out",
        query.string()});
  Tool({"openssl", "ts", "-reply", "-config", config.string(), "-queryfile", query.string(), "-out",
        reply.string()});
  KZ4XMLTimeStamp stamp;
  // The token can't be matched with a signer's certificate here, as it contains none: -3. The same
  // object then goes on to read the good token, so earlier failures must not stick.
  EXPECT_EQ(stamp.ReadToken(ReadBytes(reply)), -3);
  EXPECT_EQ(stamp.ReadToken(Bytes{}), -1);
  EXPECT_LT(stamp.ReadToken(Bytes{'x', 'y'}), 0);
  // With certReq: a whole TimeStampResp is read as its token.
  Tool({"openssl", "ts", "-query", "-sha1", "-cert", "-digest", Imprint("z certyfikatem"), "-out",
        query.string()});
  Tool({"openssl", "ts", "-reply", "-config", config.string(), "-queryfile", query.string(), "-out",
        reply.string()});
  EXPECT_EQ(stamp.ReadToken(ReadBytes(reply)), 1);
  EXPECT_EQ(stamp.GetCertificate(), ReadBytes(pki / "tsa.der"));
  // Fourteen digits and the closing Z, with no fraction of a second.
  EXPECT_EQ(stamp.GetTime().size(), 15u);
}

}  // namespace
