#include "TestEnv.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <QByteArray>

namespace kz4test {

std::optional<std::filesystem::path> TestEnvDir() {
  // Loopback traffic of the tests never goes through a proxy the machine may name.
  // Through Qt's lock, as ScopedEnv does: Qt Test's watchdog may be reading the environment.
  qputenv("NO_PROXY", QByteArray("127.0.0.1,localhost,::1"));
  qputenv("no_proxy", QByteArray("127.0.0.1,localhost,::1"));
  const char* dir = std::getenv("KZ4_TEST_ENV");
  if (dir == nullptr || *dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> PkiDir() {
  const auto env = TestEnvDir();
  if (!env || !std::filesystem::exists(*env / "pki" / "root.crt")) {
    return std::nullopt;
  }
  return *env / "pki";
}

std::optional<HttpServerPorts> HttpPorts() {
  const auto env = TestEnvDir();
  if (!env) {
    return std::nullopt;
  }
  std::ifstream in(*env / "servers" / "http.ports");
  HttpServerPorts ports;
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "http") ports.http = value;
    if (key == "https") ports.https = value;
    if (key == "https_untrusted") ports.httpsUntrusted = value;
    if (key == "http_ipv6") ports.httpIpv6 = value;
  }
  if (ports.http == 0 || ports.https == 0 || ports.httpsUntrusted == 0) {
    return std::nullopt;
  }
  return ports;
}

std::optional<int> ResponderPort(const std::string& name) {
  const auto env = TestEnvDir();
  if (!env) {
    return std::nullopt;
  }
  std::ifstream in(*env / "servers" / (name + ".port"));
  int port = 0;
  if (!(in >> port) || port <= 0) {
    return std::nullopt;
  }
  return port;
}

std::filesystem::path HttpServedDir() {
  const auto env = TestEnvDir();
  return env ? *env / "www" : std::filesystem::path();
}

namespace {

// True when a line of the server's log in the fixture folder holds the text.
bool ServerLogHas(const char* log, const std::string& text) {
  const auto env = TestEnvDir();
  if (!env) {
    return false;
  }
  std::ifstream in(*env / "servers" / log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool HttpServerLogMentions(const std::string& path) { return ServerLogHas("http.log", path); }

int HttpServerLogCount(const std::string& text) {
  const auto env = TestEnvDir();
  if (!env) {
    return 0;
  }
  std::ifstream in(*env / "servers" / "http.log");
  int count = 0;
  std::string line;
  while (std::getline(in, line)) {
    count += line.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

// The log writes a request as `"POST /path HTTP/1.1"`.
bool OcspServerLogMentions(const std::string& path) {
  return ServerLogHas("ocsp.log", " " + path + " ");
}

}  // namespace kz4test
