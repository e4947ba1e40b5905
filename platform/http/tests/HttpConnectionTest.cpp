#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpConnection.h"
#include "HttpSettings.h"
#include "LastError.h"
#include "TestEnv.h"

namespace {

using kz4::http::Connection;
using kz4::http::Endpoint;
using kz4::http::Request;
using kz4::http::Response;

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class HttpConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto ports = kz4test::HttpPorts();
    const auto pki = kz4test::PkiDir();
    if (!ports || !pki) {
      GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
    }
    m_ports = *ports;
    m_caBundle = (*pki / "ca-bundle.crt").string();
    m_saved = kz4::http::CurrentHttpSettings();
  }
  void TearDown() override { kz4::http::SetHttpSettings(m_saved); }

  void TrustTestRoot(bool trust) {
    kz4::http::HttpSettings settings = m_saved;
    settings.caFile = trust ? m_caBundle : std::string();
    kz4::http::SetHttpSettings(settings);
  }

  kz4test::HttpServerPorts m_ports;
  std::string m_caBundle;
  kz4::http::HttpSettings m_saved;
};

TEST_F(HttpConnectionTest, AnswerCarriesStatusLengthAndBody) {
  Connection connection("agent/1",
                        Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
  Request request;
  request.target = "/status/418";
  const Response teapot = connection.Send(request);
  ASSERT_TRUE(teapot.received) << teapot.detail;
  EXPECT_EQ(teapot.status, 418);
  EXPECT_EQ(Text(teapot.body), "status 418");
  ASSERT_TRUE(teapot.contentLength.has_value());
  EXPECT_EQ(*teapot.contentLength, teapot.body.size());

  request.target = "/nolength";
  const Response unannounced = connection.Send(request);
  ASSERT_TRUE(unannounced.received);
  EXPECT_FALSE(unannounced.contentLength.has_value());
  EXPECT_EQ(Text(unannounced.body), "no length here");

  request.verb = "HEAD";
  request.target = "/bytes/300";
  const Response head = connection.Send(request);
  ASSERT_TRUE(head.received);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
}

TEST_F(HttpConnectionTest, RequestsThatCannotBeSentAsGivenAreRefused) {
  const struct {
    Endpoint endpoint;
    std::string verb;
    std::string target;
  } rows[] = {
      {{"127.0.0.1", 80, false}, "GET", "no-slash"},
      {{"127.0.0.1", 80, false}, "GET", "/with space"},
      {{"127.0.0.1", 80, false}, "GET", "/line\r\nInjected: 1"},
      {{"127.0.0.1", 80, false}, "GE T", "/"},
      {{"127.0.0.1", 80, false}, "", "/"},
      {{"user@127.0.0.1", 80, false}, "GET", "/"},
      {{"127.0.0.1/x", 80, false}, "GET", "/"},
      {{"", 80, false}, "GET", "/"},
      {{"127.0.0.1", 0, false}, "GET", "/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.endpoint.host + " " + row.verb + " " + row.target);
    kz4::win::SetLastError(0);
    Connection connection("agent", row.endpoint);
    Request request;
    request.verb = row.verb;
    request.target = row.target;
    const Response response = connection.Send(request);
    EXPECT_FALSE(response.received);
    EXPECT_EQ(response.systemError, kz4::win::kErrorInternetInvalidUrl);
    EXPECT_EQ(kz4::win::GetLastError(), kz4::win::kErrorInternetInvalidUrl);
  }
}

TEST_F(HttpConnectionTest, BodiesGoOutWithoutHeadersOfTheClientsOwn) {
  Connection connection("agent", Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
  Request request;
  request.verb = "PUT";
  request.target = "/echo";
  const std::vector<uint8_t> big(3 << 20, 'b');  // large enough for a client to ask 100-continue
  request.body = big;
  const Response response = connection.Send(request);
  ASSERT_TRUE(response.received) << response.detail;
  const std::string echo = Text(response.body);
  EXPECT_EQ(echo.rfind("PUT /echo\n", 0), 0u);
  EXPECT_EQ(echo.find("Content-Type"), std::string::npos) << echo.substr(0, 300);
  EXPECT_EQ(echo.find("Expect"), std::string::npos) << echo.substr(0, 300);
  EXPECT_EQ(echo.size() - echo.find("\n\n") - 2, big.size());
}

TEST_F(HttpConnectionTest, TlsTrustsOnlyTheConfiguredAnchors) {
  const Endpoint trusted{"localhost", static_cast<uint16_t>(m_ports.https), true};
  Request request;
  request.target = "/status/200";

  TrustTestRoot(true);
  Connection connection("agent", trusted);
  const Response ok = connection.Send(request);
  ASSERT_TRUE(ok.received) << ok.detail;
  EXPECT_EQ(ok.status, 200);

  TrustTestRoot(false);  // the system's anchors do not include the test root
  Connection fresh("agent", trusted);
  const Response refused = fresh.Send(request);
  EXPECT_FALSE(refused.received);
  EXPECT_EQ(refused.systemError, kz4::win::kErrorInternetInvalidCa) << refused.detail;

  // Plain HTTP spoken to the TLS port, and TLS spoken to the plain port, both fail.
  TrustTestRoot(true);
  Connection plainToTls("agent",
                        Endpoint{"localhost", static_cast<uint16_t>(m_ports.https), false});
  EXPECT_FALSE(plainToTls.Send(request).received);
  Connection tlsToPlain("agent", Endpoint{"localhost", static_cast<uint16_t>(m_ports.http), true});
  EXPECT_FALSE(tlsToPlain.Send(request).received);
}

}  // namespace
