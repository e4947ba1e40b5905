// Where the shared test fixtures of one test run live: the test PKI and the loopback servers.
// ctest sets KZ4_TEST_ENV; a test binary run by hand without it skips the tests that need them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kz4test {

// The fixture folder, or nothing when KZ4_TEST_ENV is not set.
std::optional<std::filesystem::path> TestEnvDir();

// The test PKI folder (made by tests/pki/make-test-pki.sh), or nothing.
std::optional<std::filesystem::path> PkiDir();

struct HttpServerPorts {
  int http = 0;
  int https = 0;           // certificate under the test root CA
  int httpsUntrusted = 0;  // self-signed certificate
  int httpIpv6 = 0;        // plain HTTP on [::1]; 0 where the machine has no IPv6 loopback
};

// The ports of the running loopback server, or nothing when it does not run.
std::optional<HttpServerPorts> HttpPorts();

// The port of a loopback responder fixture ("ocsp", "tsa"), or nothing when it does not run;
// "tsa.ipv6" and "ocsp.ipv6": the same responder's plain HTTP port on [::1], where the machine
// has an IPv6 loopback.
std::optional<int> ResponderPort(const std::string& name);

// The folder whose files the loopback server serves under /files/.
std::filesystem::path HttpServedDir();

// True when the loopback server's request log names the path: for tests that prove a request
// was never made.
bool HttpServerLogMentions(const std::string& path);
// How many lines of the loopback server's request log hold the text: for tests that count the
// requests made for an address.
int HttpServerLogCount(const std::string& text);

// True when the loopback OCSP responder's request log has a request line for exactly this path.
bool OcspServerLogMentions(const std::string& path);

}  // namespace kz4test

// Skips the current test with a reason when the fixture it needs is missing.
#define KZ4_REQUIRE_PKI(dirVar)                                         \
  const auto dirVar##Opt = ::kz4test::PkiDir();                         \
  if (!dirVar##Opt) GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)"; \
  const std::filesystem::path dirVar = *dirVar##Opt

#define KZ4_REQUIRE_HTTP(portsVar)                                                       \
  const auto portsVar##Opt = ::kz4test::HttpPorts();                                     \
  if (!portsVar##Opt) GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)"; \
  const ::kz4test::HttpServerPorts portsVar = *portsVar##Opt
