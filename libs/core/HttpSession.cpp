/*
 * Runs HTTP exchanges against one host at a time. Open splits the address, checks host and port
 * and sets up the connection; Request then sends to the path Open stored, until Close or the next
 * Open drops both. Copies share the connection but keep their own path and flags.
 */
#include "HttpSession.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "AddressHost.h"
#include "AsciiCase.h"
#include "HttpConnection.h"

namespace {

// The port text as a TCP port: its leading digits, which must give 1 to 65535.
uint16_t ParsePort(const std::string& text) {
  unsigned long port = 0;
  size_t i = 0;
  // The bound on port ends the loop before a long text can overflow: "99999999" stops at 99999 and
  // gives 0, while "80x" gives 80.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && port <= 65535;
       ++i) {
    port = port * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  return port >= 1 && port <= 65535 && i > 0 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

HttpSession::HttpSession() : m_requestFlags(kFlagReload) {}

HttpSession::~HttpSession() { Close(); }

HttpSession::HttpSession(const HttpSession& other) = default;
HttpSession& HttpSession::operator=(const HttpSession& other) = default;

int32_t HttpSession::Spliturl(const std::string& address, std::string& host, std::string& path,
                              std::string& port) {
  int32_t result = 0;
  std::string rest;
  if (kz4::text::StartsWithNoCase(address, "https://")) {
    result = 1;
    rest = address.substr(8);
  } else if (kz4::text::StartsWithNoCase(address, "http://")) {
    // Without either scheme a colon refuses the address, so "host:8080" gives -1 with the outputs
    // untouched.
    rest = address.substr(7);
  } else if (address.find(':') != std::string::npos) {
    return -1;
  } else {
    rest = address;
  }
  if (const size_t slash = rest.find('/'); slash != std::string::npos) {
    path = rest.substr(slash);
    rest.erase(slash);
  }
  // An IPv6 literal's colons lie inside its brackets; the port follows the ']'. A rest that is no
  // host and port is left whole as the host, which Open refuses.
  const std::optional<kz4::http::AuthorityParts> parts = kz4::http::SplitAuthority(rest);
  if (!parts) {
    host = rest;
  } else {
    host = std::string(parts->host);
    if (parts->port) {
      port = std::string(*parts->port);
    }
  }
  return result;
}

int32_t HttpSession::Open(const char* address) {
  Close();
  if (address == nullptr) {
    return -1;
  }
  std::string host, path, portText;
  const int32_t scheme = Spliturl(address, host, path, portText);
  // Request puts the leading slash back, so it is dropped here.
  m_requestPath = !path.empty() && path.front() == '/' ? path.substr(1) : path;
  if (scheme < 0) {
    return -1;
  }
  const bool secure = scheme > 0;
  if (secure) {
    m_requestFlags |= kFlagSecure;
  }
  uint16_t port = secure ? 443 : 80;
  // A port text that gives no usable number turns into 0, which is refused below instead of
  // falling back to the default.
  if (!portText.empty()) {
    port = ParsePort(portText);
  }
  if (port == 0 || !kz4::http::IsValidHost(host)) {
    // Undoes the path and secure flag already set above.
    Close();
    return -1;
  }
  m_connection =
      std::make_shared<kz4::http::Connection>(kUserAgent, kz4::http::Endpoint{host, port, secure});
  return 0;
}

int32_t HttpSession::Request(const std::vector<unsigned char>& body,
                             std::vector<unsigned char>& answer, const char* headers,
                             const char* verb, long deadlineMilliseconds) {
  if (!m_connection) {
    return -1;
  }
  // Must follow the session check: -1 leaves the old answer, later failures an empty one. The body
  // must be another vector, as it is copied after this.
  answer.clear();
  if (headers == nullptr || verb == nullptr) {
    return -2;
  }
  kz4::http::Request request;
  request.verb = verb;
  request.target = "/" + m_requestPath;
  request.headers = headers;
  request.body = body;
  request.timeoutMilliseconds = deadlineMilliseconds;
  kz4::http::Response response = m_connection->Send(request);
  // The status is not looked at, but a reply without a Content-Length counts as failed.
  if (!response.received || !response.contentLength || *response.contentLength < 1) {
    return -2;
  }
  answer = std::move(response.body);
  return 0;
}

int32_t HttpSession::Close() {
  m_requestPath.clear();
  m_requestFlags = kFlagReload;
  m_connection.reset();
  return 0;
}
