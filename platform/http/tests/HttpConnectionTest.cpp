#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpConnection.h"
#include "HttpSettings.h"
#include "LastError.h"
#include "RedirectRule.h"
#include "SilentServer.h"
#include "TestEnv.h"
#include "TransferStop.h"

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
      {{"::1", 80, false}, "GET", "/"},
      {{"[::1", 80, false}, "GET", "/"},
      {{"[zz]", 80, false}, "GET", "/"},
      {{"[fe80::1%25lo]", 80, false}, "GET", "/"},
      {{"[::1]:80", 80, false}, "GET", "/"},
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

// An IPv6 literal reaches the server on [::1], however its groups are written, and the request
// names that host as "[::1]".
TEST_F(HttpConnectionTest, AnIpv6LiteralReachesItsHost) {
  if (m_ports.httpIpv6 == 0) {
    GTEST_SKIP() << "the loopback server has no listener on [::1] (no IPv6 loopback)";
  }
  for (const std::string host : {"[::1]", "[0:0:0:0:0:0:0:1]", "[0000::0001]"}) {
    SCOPED_TRACE(host);
    Connection connection("agent", Endpoint{host, static_cast<uint16_t>(m_ports.httpIpv6), false});
    Request request;
    request.target = "/echo/ipv6";
    const Response response = connection.Send(request);
    ASSERT_TRUE(response.received) << response.detail;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Text(response.body).rfind("GET /echo/ipv6\n", 0), 0u) << Text(response.body);
    EXPECT_NE(Text(response.body).find("\nHost: [::1]:" + std::to_string(m_ports.httpIpv6) + "\n"),
              std::string::npos)
        << Text(response.body);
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

// A server that sends two bytes a second never trips the stall time-out; the overall deadline
// ends the exchange all the same.
TEST_F(HttpConnectionTest, OverallDeadlineEndsADrippingAnswer) {
  kz4::http::HttpSettings settings = m_saved;
  settings.deadlineSeconds = 2;
  kz4::http::SetHttpSettings(settings);
  Connection connection("agent", Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
  Request request;
  request.target = "/drip/100000";  // half a day at two bytes a second
  const Response dripped = connection.Send(request);
  EXPECT_FALSE(dripped.received);
  EXPECT_EQ(dripped.systemError, kz4::win::kErrorInternetTimeout) << dripped.detail;
  EXPECT_EQ(kz4::win::GetLastError(), kz4::win::kErrorInternetTimeout);

  // The same connection still serves an answer that arrives in time, under the usual deadline
  // so that a busy machine cannot make it late.
  kz4::http::SetHttpSettings(m_saved);
  request.target = "/status/200";
  const Response ok = connection.Send(request);
  ASSERT_TRUE(ok.received) << ok.detail;
  EXPECT_EQ(ok.status, 200);
}

// A server that takes the request and never answers, with deadlines of an hour: the stop word of
// the sending thread ends the wait, and the connection then fails as stopped. A word already set
// stops an exchange before it begins; another thread's word does not touch this one's exchanges.
TEST_F(HttpConnectionTest, StopWordEndsTheWaitForASilentServer) {
  kz4test::SilentServer server;
  ASSERT_NE(server.Port(), 0);
  kz4::http::HttpSettings settings = m_saved;
  settings.deadlineSeconds = 3600;
  settings.stallTimeoutSeconds = 3600;
  kz4::http::SetHttpSettings(settings);
  const Endpoint silent{"127.0.0.1", static_cast<uint16_t>(server.Port()), false};
  Request request;
  request.verb = "POST";
  request.target = "/tsa";
  const std::vector<uint8_t> body = {0x30, 0x00};
  request.body = body;

  std::atomic<int32_t> stop{0};
  std::promise<Response> answered;
  std::future<Response> answer = answered.get_future();
  std::thread sender([&] {
    const kz4::http::TransferStop watching(stop);
    Connection connection("agent", silent);
    answered.set_value(connection.Send(request));
  });
  ASSERT_TRUE(server.WaitForClient(std::chrono::minutes(1)));
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  stop.store(1);
  const bool ended = answer.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  if (!ended) {
    server.Close();  // lets the sender end: its connection is reset
  }
  sender.join();
  ASSERT_TRUE(ended);
  const Response stopped = answer.get();
  EXPECT_FALSE(stopped.received);
  EXPECT_EQ(stopped.systemError, kz4::win::kErrorInternetOperationCancelled) << stopped.detail;

  // Set before the exchange: nothing is sent.
  {
    const kz4::http::TransferStop watching(stop);
    EXPECT_TRUE(kz4::http::TransferStop::Requested());
    Connection connection("agent", Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
    Request plain;
    plain.target = "/status/200";
    EXPECT_EQ(connection.Send(plain).systemError, kz4::win::kErrorInternetOperationCancelled);
  }
  // Outside the watch the thread's exchanges go on.
  EXPECT_FALSE(kz4::http::TransferStop::Requested());
  Connection connection("agent", Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
  Request plain;
  plain.target = "/status/200";
  const Response ok = connection.Send(plain);
  ASSERT_TRUE(ok.received) << ok.detail;
  EXPECT_EQ(ok.status, 200);
}

// A redirect row's outcome: with no system error, the answer 200 with the body; else no answer and
// that error.
void ExpectArrivedOrFailed(const Response& response, uint32_t systemError, const std::string& body) {
  if (systemError == 0) {
    ASSERT_TRUE(response.received) << response.detail;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Text(response.body), body);
  } else {
    EXPECT_FALSE(response.received);
    EXPECT_EQ(response.systemError, systemError) << response.detail;
  }
}

TEST_F(HttpConnectionTest, RedirectsAreFollowedFiveTimesBetweenHttpAndHttps) {
  TrustTestRoot(true);
  const std::string http = "http://127.0.0.1:" + std::to_string(m_ports.http);
  const std::string https = "https://localhost:" + std::to_string(m_ports.https);
  const Endpoint plain{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false};
  const Endpoint secure{"localhost", static_cast<uint16_t>(m_ports.https), true};
  struct Row {
    const char* name;
    Endpoint endpoint;
    std::string target;
    uint32_t systemError;  // 0: the answer arrives
    std::string body;
  };
  const Row rows[] = {
      {"five redirects", plain, "/redirect/5", 0, "arrived after redirects\n"},
      {"a sixth redirect", plain, "/redirect/6", kz4::win::kErrorHttpRedirectFailed, ""},
      {"a loop", plain, "/loop", kz4::win::kErrorHttpRedirectFailed, ""},
      {"http to https", plain, "/redirect-to?" + https + "/redirect/1", 0,
       "arrived after redirects\n"},
      {"https to http", secure, "/redirect-to?" + http + "/status/200", 0, "status 200"},
      {"to a local file", plain, "/redirect-to?file:///etc/hostname",
       kz4::win::kErrorHttpRedirectFailed, ""},
      {"to ftp", plain, "/redirect-to?ftp://127.0.0.1/x", kz4::win::kErrorHttpRedirectFailed, ""},
      {"to an untrusted https server", plain,
       "/redirect-to?https://localhost:" + std::to_string(m_ports.httpsUntrusted) + "/",
       kz4::win::kErrorInternetInvalidCa, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connection connection("agent", row.endpoint);
    Request request;
    request.target = row.target;
    const Response response = connection.Send(request);
    ExpectArrivedOrFailed(response, row.systemError, row.body);
    if (row.systemError != 0) {
      EXPECT_FALSE(response.detail.empty());
    }
  }
}

// Under a redirect rule each target is put to the rule with the first address before it is
// followed; a refused one fails the exchange, and the allowed ones are still followed five times.
TEST_F(HttpConnectionTest, RedirectRuleDecidesEveryHop) {
  const std::string http = "http://127.0.0.1:" + std::to_string(m_ports.http);
  const std::string other = "http://127.0.0.1:" + std::to_string(m_ports.https);
  std::vector<std::pair<std::string, std::string>> asked;
  const kz4::http::RedirectRule rule([&](std::string_view first, std::string_view target) {
    asked.emplace_back(first, target);
    return target.substr(0, http.size() + 1) == http + "/";
  });
  struct Row {
    const char* name;
    std::string target;
    uint32_t systemError;  // 0: the answer arrives
    std::string body;
    size_t hopsAsked;
  };
  const Row rows[] = {
      {"five allowed redirects", "/redirect/5", 0, "arrived after redirects\n", 5},
      {"a sixth redirect", "/redirect/6", kz4::win::kErrorHttpRedirectFailed, "", 5},
      {"to another port", "/redirect-to?" + other + "/status/200", kz4::win::kErrorHttpRedirectFailed, "", 1},
      {"to user information before the allowed address", "/redirect-to?http://x@127.0.0.1:" +
           std::to_string(m_ports.https) + "/", kz4::win::kErrorHttpRedirectFailed, "", 1},
      {"to a local file", "/redirect-to?file:///etc/hostname", kz4::win::kErrorHttpRedirectFailed, "", 0},
      {"allowed, then refused", "/redirect-to?" + http + "/redirect-to%3F" + other + "/", kz4::win::kErrorHttpRedirectFailed,
       "", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    asked.clear();
    Connection connection("agent", Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
    Request request;
    request.target = row.target;
    const Response response = connection.Send(request);
    ExpectArrivedOrFailed(response, row.systemError, row.body);
    ASSERT_EQ(asked.size(), row.hopsAsked);
    for (const auto& [first, target] : asked) {
      EXPECT_EQ(first, http + row.target);
    }
  }
}

// One deadline covers a whole redirect chain, its first transfer included: with hops of four
// seconds under a deadline of six, the second hop is cut short and the third never asked for,
// whether curl follows the chain or a redirect rule looks at each hop. A deadline per hop would
// let the chain of sixteen seconds end; the second hop has two seconds to be asked for in time,
// and the third would come two seconds after the deadline.
TEST_F(HttpConnectionTest, OneDeadlineCoversTheWholeRedirectChain) {
  kz4::http::HttpSettings settings = m_saved;
  settings.deadlineSeconds = 6;
  kz4::http::SetHttpSettings(settings);
  const auto hop = std::chrono::seconds(4);
  const auto chainLength = 4 * hop;
  struct Row {
    const char* name;
    bool ruled;
  };
  const Row rows[] = {{"followed by curl", false}, {"each hop put to a redirect rule", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<kz4::http::RedirectRule> rule;
    if (row.ruled) {
      rule.emplace([](std::string_view, std::string_view) { return true; });
    }
    const std::string tag = std::string(row.ruled ? "ruled" : "curl") + "-" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    Connection connection("agent", Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
    Request request;
    request.target =
        "/slow-hop/" + std::to_string(std::chrono::milliseconds(hop).count()) + "/3/" + tag;
    const auto started = std::chrono::steady_clock::now();
    const Response response = connection.Send(request);
    const auto spent = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(response.received);
    EXPECT_EQ(response.systemError, kz4::win::kErrorInternetTimeout) << response.detail;
    EXPECT_LT(spent, chainLength - hop);
    rule.reset();

    Connection log("agent", Endpoint{"127.0.0.1", static_cast<uint16_t>(m_ports.http), false});
    Request seen;
    seen.target = "/hops-seen/" + tag;
    const Response hops = log.Send(seen);
    ASSERT_TRUE(hops.received) << hops.detail;
    EXPECT_EQ(Text(hops.body), "3 2");
  }
}

}  // namespace

TEST_F(HttpConnectionTest, ConnectToMappingSendsAPortlessAddressToTheMappedPort) {
  // Port 80 of the loopback address: nothing of ours listens there.
  Connection connection("agent/1", Endpoint{"127.0.0.1", 80, false});
  Request request;
  request.target = "/echo/mapped";

  kz4::http::HttpSettings settings = m_saved;
  settings.connectTo = {"127.0.0.1:80:127.0.0.1:" + std::to_string(m_ports.http)};
  kz4::http::SetHttpSettings(settings);
  const Response mapped = connection.Send(request);
  ASSERT_TRUE(mapped.received) << mapped.detail;
  EXPECT_EQ(mapped.status, 200);
  // The request itself still names the address as given.
  EXPECT_EQ(Text(mapped.body).rfind("GET /echo/mapped\n", 0), 0u) << Text(mapped.body);
  EXPECT_NE(Text(mapped.body).find("Host: 127.0.0.1"), std::string::npos) << Text(mapped.body);
  EXPECT_EQ(Text(mapped.body).find("Host: 127.0.0.1:" + std::to_string(m_ports.http)),
            std::string::npos)
      << Text(mapped.body);

  // Another host's entry leaves the address alone.
  settings.connectTo = {"127.0.0.2:80:127.0.0.1:" + std::to_string(m_ports.http)};
  kz4::http::SetHttpSettings(settings);
  const Response unmapped = connection.Send(request);
  EXPECT_FALSE(unmapped.received) << "nothing of the test listens on port 80";
}
