/*
 * Downloads over HTTP and HTTPS from a loopback server in two ways: the one-shot GetFileViaHttp,
 * which returns true or false and leaves a code in the object's error record, and a session of
 * Open, Request and Close, whose results are 0 or a negative number. The fixture finds the
 * server's ports and installs the test trust before a test body runs. Tests that need known
 * content write it with Serve and request the path it returns, while paths such as /echo or
 * /status/404 select a server behaviour. Request needs an earlier Open and stops working after
 * Close.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "HttpSettings.h"
#include "KZ4File.h"
#include "ScopedHttpLimits.h"
#include "ScopedTestTrust.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

// Copies by iterator range, so a zero byte inside a body does not cut the text short.
std::string Text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// Runs each test against the loopback server, trusting the test root for HTTPS.
class KZ4FileHttpTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto ports = kz4test::HttpPorts();
    const auto pki = kz4test::PkiDir();
    // A skip in SetUp also keeps the test body from running, so no test works with unset ports or
    // without the trust object.
    if (!ports || !pki) {
      GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
    }
    m_ports = *ports;
    m_trust.emplace(*pki);
  }

  std::string Http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_ports.http) + path;
  }
  // Uses the name localhost because the certificate is checked against the host in the address:
  // HttpsVerifiesTheServer shows the same port refused under 127.0.0.2.
  std::string Https(const std::string& path) const {
    return "https://localhost:" + std::to_string(m_ports.https) + path;
  }
  // A separate TLS port whose certificate is refused even with the test root installed; the
  // one-shot download records 12045 for it and a session request returns -2.
  std::string Untrusted(const std::string& path) const {
    return "https://localhost:" + std::to_string(m_ports.httpsUntrusted) + path;
  }
  // Writes the content into the folder the server publishes and returns the matching path, ready
  // for Http or Https. The file is closed before the return, so a request that follows finds all
  // the bytes. A name used twice overwrites the earlier content.
  static std::string Serve(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(kz4test::HttpServedDir());
    const auto path = kz4test::HttpServedDir() / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return "/files/" + name;
  }

  kz4test::HttpServerPorts m_ports;
  // Optional because it can be built only once SetUp knows the PKI folder. GoogleTest makes a new
  // fixture for each test, so the trust ends with the test that installed it.
  std::optional<kz4test::ScopedTestTrust> m_trust;
};

// The buffer form reports true both when it copies and when it gives only the size, so a caller
// must compare lengths to know which happened. The content here has 17 bytes: a null buffer yields
// length 17, and a buffer declared as 16 is left untouched.
TEST_F(KZ4FileHttpTest, DownloadsIntoVectorAndBuffer) {
  const std::string content = "CRL bytes \x01\x02 here";
  const std::string path = Serve("download.bin", content);
  KZ4File file;
  std::vector<unsigned char> body;
  ASSERT_TRUE(file.GetFileViaHttp(Http(path).c_str(), body));
  EXPECT_EQ(Text(body), content);

  int32_t length = 0;
  ASSERT_TRUE(file.GetFileViaHttp(Http(path).c_str(), &length, nullptr));
  EXPECT_EQ(length, static_cast<int32_t>(content.size()));
  // One byte longer than the content: the '#' left at the end shows that nothing, not even a
  // terminator, is written past the body.
  std::vector<unsigned char> buffer(content.size() + 1, '#');
  length = static_cast<int32_t>(content.size()) - 1;  // too small: size only
  ASSERT_TRUE(file.GetFileViaHttp(Http(path).c_str(), &length, buffer.data()));
  EXPECT_EQ(buffer[0], '#');
  // The size-only call before this one raised length from 16 to 17, so the same variable now
  // admits the copy.
  ASSERT_TRUE(file.GetFileViaHttp(Http(path).c_str(), &length, buffer.data()));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), content);
  EXPECT_EQ(buffer.back(), '#');
  EXPECT_EQ(file.ErrorRecord().GetLastError(), KZ4ER_OK);
}

TEST_F(KZ4FileHttpTest, DownloadFailuresAndTheCodesTheyRecord) {
  // Some causes share a code: 404 and 500 record the same one, and so do too many redirects, a
  // loop and a redirect to another scheme. The code alone does not tell these apart.
  const struct {
    std::string address;
    uint32_t code;
  } rows[] = {
      {Http("/status/404"), KZ4ER_FILE_NOT_FOUND},
      {Http("/status/500"), KZ4ER_FILE_NOT_FOUND},
      {Http("/nolength"), 12150},   // no Content-Length header
      {Http("/short"), 12030},      // the connection closed before Content-Length bytes arrived
      {Http("/claims-huge"), 223},  // announced beyond the size cap: refused unread
      {Untrusted("/files/x"), 12045},
      {"http://127.0.0.1:1/x", 12029},
      {Http("/redirect/6"), 12156},  // a sixth redirect
      {Http("/loop"), 12156},
      {Http("/redirect-to?file:///etc/hostname"), 12156},  // never to another scheme
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    // A new object for each row, so a code cannot be left over from the row before.
    KZ4File file;
    // Filled beforehand to tell an untouched vector from a cleared one. A failed one-shot download
    // leaves the caller's bytes alone, whereas a failed session Request empties its answer.
    std::vector<unsigned char> body = {'k', 'e', 'e', 'p'};
    EXPECT_FALSE(file.GetFileViaHttp(row.address.c_str(), body));
    EXPECT_EQ(Text(body), "keep");
    EXPECT_EQ(file.ErrorRecord().GetLastError(), row.code);
    // A status and every failed exchange say what happened, a refused certificate included.
    if (row.code != 12150) {
      // rfind with position 0 can match only at the very start, so a result of 0 means that the
      // description begins with this prefix.
      EXPECT_EQ(kz4test::Description(file.ErrorRecord()).rfind("KZ4File::GetFileViaHttp - ", 0),
                0u)
          << kz4test::Description(file.ErrorRecord());
    }
  }
  KZ4File file;
  std::vector<unsigned char> body;
  ASSERT_FALSE(file.GetFileViaHttp(Untrusted("/files/x").c_str(), body));
  EXPECT_NE(kz4test::Description(file.ErrorRecord()).find("certificate"), std::string::npos)
      << kz4test::Description(file.ErrorRecord());
}

TEST_F(KZ4FileHttpTest, RedirectsBetweenHttpAndHttpsAreFollowed) {
  const std::string content = "moved CRL";
  const std::string path = Serve("moved.bin", content);
  // Five redirects are the most that are followed. The first address uses all five, the second
  // goes from HTTP to HTTPS in one, and the third spends one going from HTTPS to HTTP and four
  // more there, again five.
  for (const std::string& address :
       {Http("/redirect/5"), Http("/redirect-to?" + Https(path)),
        Https("/redirect-to?" + Http("/redirect/4"))}) {
    SCOPED_TRACE(address);
    KZ4File file;
    std::vector<unsigned char> body;
    ASSERT_TRUE(file.GetFileViaHttp(address.c_str(), body))
        << kz4test::Description(file.ErrorRecord());
    // The search includes the slash, so "/redirect-to?" does not match. Only the second address
    // lacks "redirect/" and must deliver the served file; the other two end at the redirect
    // chain's own text.
    EXPECT_EQ(Text(body), address.find("redirect/") != std::string::npos
                              ? "arrived after redirects\n"
                              : content);
  }
}

// Two bytes a second keep the stall time-out away; the overall deadline setting ends the
// download all the same.
TEST_F(KZ4FileHttpTest, TheDeadlineEndsADrippingDownload) {
  // At two bytes a second, 100000 bytes would take about 14 hours, so only the deadline can end
  // this call. The object has to live until the download returns.
  const kz4test::ScopedHttpLimits deadline(2);
  KZ4File file;
  std::vector<unsigned char> body;
  EXPECT_FALSE(file.GetFileViaHttp(Http("/drip/100000").c_str(), body));
  // Bytes that arrived before the deadline are not handed to the caller.
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(file.ErrorRecord().GetLastError(), 12002u);
}

TEST_F(KZ4FileHttpTest, ATimeLimitEndsAnAnswerThatComesLate) {
  // The server answers after two seconds: within no limit it arrives, within half a second not.
  KZ4File file;
  std::vector<unsigned char> body;
  // The third argument is in milliseconds, and 0 means no limit rather than an immediate time-out.
  ASSERT_TRUE(file.GetFileViaHttp(Http("/slow/2").c_str(), body, 0));
  EXPECT_EQ(Text(body), "late\n");
  // A failed download leaves the vector as it was, so without this the earlier "late" would still
  // be there and the check for an empty body would fail.
  body.clear();
  EXPECT_FALSE(file.GetFileViaHttp(Http("/slow/2").c_str(), body, 500));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(file.ErrorRecord().GetLastError(), 12002u);  // the WinINet time-out number
}

// An empty body is a failure that records KZ4ER_OK, so callers have to go by the return value and
// not by the code.
TEST_F(KZ4FileHttpTest, EmptyBodyFailsAndLeavesTheRecordAtSuccess) {
  KZ4File file;
  std::vector<unsigned char> body;
  // Fails first so that the record holds an error; the empty download then has to reset it, which
  // a new object could not show.
  ASSERT_FALSE(file.GetFileViaHttp(Http("/status/404").c_str(), body));
  ASSERT_NE(file.ErrorRecord().GetLastError(), KZ4ER_OK);
  EXPECT_FALSE(file.GetFileViaHttp(Http("/empty").c_str(), body));
  EXPECT_EQ(file.ErrorRecord().GetLastError(), KZ4ER_OK);
  // Starts at 9 so that the 0 checked below must have been written by the call.
  uint32_t size = 9;
  file.ErrorRecord().GetLastErrorDescription(&size, nullptr);
  EXPECT_EQ(size, 0u);
}

// The one-shot download is stricter than the session's Open: it refuses an address without a path
// and a scheme in capitals, both of which Open accepts in SessionAddressSplitting. A user part and
// a port that is out of range or not all digits are refused too.
TEST_F(KZ4FileHttpTest, AddressesThatAreRefusedBeforeAnyTraffic) {
  const std::string port = std::to_string(m_ports.http);
  for (const std::string& address : std::vector<std::string>{
           "http://127.0.0.1", "http://127.0.0.1:" + port, "HTTP://127.0.0.1:" + port + "/echo",
           "ftp://127.0.0.1/x", "http://user@127.0.0.1:" + port + "/echo",
           "http://127.0.0.1:99999/x", "http://127.0.0.1:8x/x",
           std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(address);
    KZ4File file;
    std::vector<unsigned char> body;
    EXPECT_FALSE(file.GetFileViaHttp(address.c_str(), body));
  }
  KZ4File file;
  std::vector<unsigned char> body;
  EXPECT_FALSE(file.GetFileViaHttp(nullptr, body));
  // With neither a length nor a buffer there is nowhere to put a result, so even a well-formed
  // address is refused.
  EXPECT_FALSE(file.GetFileViaHttp(Http("/echo").c_str(), nullptr, nullptr));
}

TEST_F(KZ4FileHttpTest, DownloadAsksWithGetAndItsOwnAgent) {
  KZ4File file;
  std::vector<unsigned char> body;
  ASSERT_TRUE(file.GetFileViaHttp(Http("/echo/a.crl?x=1").c_str(), body));
  const std::string echo = Text(body);
  // The echo puts the verb and path on its first line and then one header per line. The line feeds
  // in the search texts therefore pin whole lines, not fragments.
  EXPECT_EQ(echo.rfind("GET /echo/a.crl?x=1\n", 0), 0u) << echo;
  EXPECT_NE(echo.find("\nUser-Agent: RUVO.NET.HTTP\n"), std::string::npos) << echo;
}

TEST_F(KZ4FileHttpTest, HttpsVerifiesTheServer) {
  const std::string path = Serve("tls.bin", "over TLS");
  KZ4File file;
  std::vector<unsigned char> body;
  ASSERT_TRUE(file.GetFileViaHttp(Https(path).c_str(), body));
  EXPECT_EQ(Text(body), "over TLS");
  // The same server under a name its certificate does not carry.
  const std::string wrongName = "https://127.0.0.2:" + std::to_string(m_ports.https) + path;
  EXPECT_FALSE(file.GetFileViaHttp(wrongName.c_str(), body));
}

TEST_F(KZ4FileHttpTest, SizeCapRefusesLargerBodies) {
  // SetHttpSettings takes a whole structure, so the current one is copied first to keep the fields
  // this test does not change.
  kz4::http::HttpSettings settings = kz4::http::CurrentHttpSettings();
  settings.maxBodyBytes = 1000;
  kz4::http::SetHttpSettings(settings);  // the fixture's trust object puts the cap back
  KZ4File file;
  std::vector<unsigned char> body;
  // The cap is inclusive: exactly 1000 bytes pass, and 1001 are refused with the same code as
  // /claims-huge above.
  EXPECT_TRUE(file.GetFileViaHttp(Http("/bytes/1000").c_str(), body));
  EXPECT_EQ(body.size(), 1000u);
  EXPECT_FALSE(file.GetFileViaHttp(Http("/bytes/1001").c_str(), body));
  EXPECT_EQ(file.ErrorRecord().GetLastError(), 223u);
}

// The results separate two kinds of failure: -1 means that no session is open, -2 that the request
// was refused or its exchange failed.
TEST_F(KZ4FileHttpTest, SessionSendsVerbHeadersAndBody) {
  KZ4File file;
  std::vector<unsigned char> answer;
  EXPECT_EQ(file.Request({}, answer, "", "GET"), -1);  // no session yet

  ASSERT_EQ(file.Open(Http("/echo/ocsp").c_str()), 0);
  // The zero byte and 0xFF show that the body is sent by its length, neither cut at the zero nor
  // converted as text.
  const std::vector<unsigned char> body = {'r', 'e', 'q', 0x00, 0xFF};
  ASSERT_EQ(
      file.Request(body, answer, "Content-Type: application/ocsp-request\r\nX-Two: 2", "POST"), 0);
  const std::string echo = Text(answer);
  EXPECT_EQ(echo.rfind("POST /echo/ocsp\n", 0), 0u) << echo;
  EXPECT_NE(echo.find("\nUser-Agent: KZ4Activex\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("\nContent-Type: application/ocsp-request\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("\nX-Two: 2\n"), std::string::npos) << echo;
  // The literal needs its length of 7 because of the zero inside it. substr(1) drops the first
  // line feed and leaves six bytes, a line feed, "req", 00 and FF, to match the six-byte tail of
  // the echo.
  EXPECT_EQ(echo.substr(echo.size() - 6), std::string("\n\nreq\0\xFF", 7).substr(1)) << echo;

  // A second request on the same session, with another verb and no body.
  ASSERT_EQ(file.Request({}, answer, "", "DELETE"), 0);
  EXPECT_EQ(Text(answer).rfind("DELETE /echo/ocsp\n", 0), 0u);
  // Headers belong to a single request; the session does not carry them over to the next one.
  EXPECT_EQ(Text(answer).find("Content-Type"), std::string::npos);

  // A verb cannot carry a second request line, nor a header line another header.
  EXPECT_EQ(file.Request({}, answer, "", "GET /x HTTP/1.1\r\nHost: y\r\n\r\nGET"), -2);
  // The DELETE echo was still in the vector, so a refused request clears the old answer.
  EXPECT_TRUE(answer.empty());
  // The refusal has not ended the session. A blank line closing the header text is accepted, and
  // both headers arrive in order.
  ASSERT_EQ(file.Request({}, answer, "X-A: 1\r\nX-B: 2\r\n\r\n", "GET"), 0);
  EXPECT_NE(Text(answer).find("\nX-A: 1\nX-B: 2\n"), std::string::npos);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Request({}, answer, "", "GET"), -1);
}

TEST_F(KZ4FileHttpTest, SessionAnswersByContentLengthNotByStatus) {
  KZ4File file;
  std::vector<unsigned char> answer;
  // The same address makes the one-shot download fail. Here a body of the announced length is
  // enough for 0, so the result says nothing about the status.
  ASSERT_EQ(file.Open(Http("/status/500").c_str()), 0);
  ASSERT_EQ(file.Request({}, answer, "", "GET"), 0);
  EXPECT_EQ(Text(answer), "status 500");

  const struct {
    const char* path;
  } failing[] = {{"/nolength"}, {"/empty"}, {"/short"}, {"/claims-huge"}};
  for (const auto& row : failing) {
    SCOPED_TRACE(row.path);
    // Open is called again without a Close, which points the object at the new address.
    ASSERT_EQ(file.Open(Http(row.path).c_str()), 0);
    answer = {'x'};
    EXPECT_EQ(file.Request({}, answer, "", "GET"), -2);
    EXPECT_TRUE(answer.empty());
  }
  // Opening succeeds even for the untrusted port; the certificate is refused only when Request
  // runs.
  ASSERT_EQ(file.Open(Untrusted("/echo").c_str()), 0);
  EXPECT_EQ(file.Request({}, answer, "", "GET"), -2);
}

TEST_F(KZ4FileHttpTest, SessionOverTls) {
  HttpSession session;
  std::vector<unsigned char> answer;
  ASSERT_EQ(session.Open(Https("/echo/tsa").c_str()), 0);
  // An https address adds 0x00800000 to the 0x80000000 that plain addresses give.
  EXPECT_EQ(session.RequestFlags(), 0x80800000u);
  EXPECT_EQ(session.RequestPath(), "echo/tsa");
  ASSERT_EQ(session.Request({'q'}, answer, "Content-Type: application/timestamp-query", "POST"), 0);
  EXPECT_EQ(Text(answer).rfind("POST /echo/tsa\n", 0), 0u);
}

TEST_F(KZ4FileHttpTest, SessionAddressSplitting) {
  // A missing scheme is read as plain HTTP, and the path keeps its query but loses its leading
  // slash. A bare name needs no scheme, but an IPv6 literal does. Refused addresses leave the path
  // empty and the flags at the plain value.
  const struct {
    std::string address;
    int32_t result;
    std::string path;
    uint32_t flags;
  } rows[] = {
      {"https://server:8443/tsa", 0, "tsa", 0x80800000},
      {"HTTP://server/a/b?c=d", 0, "a/b?c=d", 0x80000000},
      {"server/path", 0, "path", 0x80000000},
      {"server", 0, "", 0x80000000},
      {"ftp://server/x", -1, "", 0x80000000},
      {"http://server:0/x", -1, "", 0x80000000},
      {"http://server:70000/x", -1, "", 0x80000000},
      {"http://:80/x", -1, "", 0x80000000},
      // An IPv6 literal's colons are its own; the port follows its ']'.
      {"http://[::1]:8000/tsr", 0, "tsr", 0x80000000},
      {"https://[0:0:0:0:0:0:0:1]/tsr", 0, "tsr", 0x80800000},
      {"http://[::FFFF:127.0.0.1]:80/a?b", 0, "a?b", 0x80000000},
      {"http://[::1]", 0, "", 0x80000000},
      {"http://[::1]:0/x", -1, "", 0x80000000},
      {"http://[::1/x", -1, "", 0x80000000},
      {"http://[::1]x/y", -1, "", 0x80000000},
      {"http://[zz]:80/x", -1, "", 0x80000000},
      {"http://[fe80::1%25eth0]:80/x", -1, "", 0x80000000},
      {"http://[v1.fe]/x", -1, "", 0x80000000},
      {"http://::1/x", -1, "", 0x80000000},
      {"http://user@[::1]:80/x", -1, "", 0x80000000},
      {"[::1]:80/x", -1, "", 0x80000000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    HttpSession session;
    EXPECT_EQ(session.Open(row.address.c_str()), row.result);
    EXPECT_EQ(session.RequestPath(), row.path);
    EXPECT_EQ(session.RequestFlags(), row.flags);
  }
}

// The session and the one-shot download reach a server on [::1] by its IPv6 literal, as they
// reach one by name; malformed literals are refused before any traffic.
TEST_F(KZ4FileHttpTest, AnIpv6LiteralIsAHost) {
  if (m_ports.httpIpv6 == 0) {
    GTEST_SKIP() << "the loopback server has no listener on [::1] (no IPv6 loopback)";
  }
  const std::string port = std::to_string(m_ports.httpIpv6);
  const std::string path = Serve("ipv6.bin", "over IPv6");
  // Two spellings of one address, so both the shortened and the full form must be understood.
  for (const std::string& host : {"[::1]", "[0:0:0:0:0:0:0:1]"}) {
    SCOPED_TRACE(host);
    HttpSession session;
    std::vector<unsigned char> answer;
    ASSERT_EQ(session.Open(("http://" + host + ":" + port + "/echo/tsa").c_str()), 0);
    ASSERT_EQ(session.Request({'q'}, answer, "Content-Type: application/timestamp-query", "POST"), 0);
    EXPECT_EQ(Text(answer).rfind("POST /echo/tsa\n", 0), 0u) << Text(answer);
    KZ4File file;
    std::vector<unsigned char> body;
    ASSERT_TRUE(file.GetFileViaHttp(("http://" + host + ":" + port + path).c_str(), body));
    EXPECT_EQ(Text(body), "over IPv6");
  }
  // In order: no closing bracket, port digits without a colon, text that is no address, a zone
  // suffix, and a valid literal without a path, which Open would accept but the one-shot download
  // refuses.
  for (const std::string& address : {"http://[::1:" + port + path, "http://[::1]" + port + path,
                                     "http://[zz]:" + port + path, "http://[fe80::1%25lo]:" + port + path,
                                     "http://[::1]:" + port}) {
    SCOPED_TRACE(address);
    KZ4File file;
    std::vector<unsigned char> body;
    EXPECT_FALSE(file.GetFileViaHttp(address.c_str(), body));
  }
}

// A copy made after Open shares the open session. Closing the first object detaches only that
// object: its next Request returns -1 while the copy still gets its answer.
TEST_F(KZ4FileHttpTest, CopiesShareTheSessionUntilEachCloses) {
  KZ4File first;
  ASSERT_EQ(first.Open(Http("/echo/shared").c_str()), 0);
  KZ4File second(first);
  EXPECT_EQ(first.Close(), 0);
  std::vector<unsigned char> answer;
  EXPECT_EQ(first.Request({}, answer, "", "GET"), -1);
  ASSERT_EQ(second.Request({}, answer, "", "GET"), 0);
  EXPECT_EQ(Text(answer).rfind("GET /echo/shared\n", 0), 0u);
}

}  // namespace
