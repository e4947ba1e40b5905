// One HTTP or HTTPS connection to a host, over libcurl: requests run one after another and reuse
// the connection while the server keeps it open. TLS always verifies the server's certificate and
// host name. Answers are read whole, up to the configured size cap, within the configured overall
// deadline. Up to five redirects are followed, to http and https addresses only; a sixth (or a
// loop) or a redirect to another scheme fails the exchange. While a RedirectRule lives, each
// redirect's target must also pass its check (RedirectRule.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kz4::http {

struct Endpoint {
  std::string host;  // as an address writes it: a name or IPv4 address, or an IPv6 literal ("[::1]"); see
                     // AddressHost.h
  uint16_t port = 80;
  bool secure = false;  // TLS
};

struct Request {
  std::string verb = "GET";       // an HTTP token: "GET", "POST", ...
  std::string target = "/";       // path and query, beginning with '/'
  std::string headers;            // header lines separated by CR LF or LF; may be empty
  std::span<const uint8_t> body;  // sent as is; no Content-Type is added
  long timeoutMilliseconds = 0;   // for the whole exchange, when shorter than the settings'
                                  // deadline; 0: the settings' time-outs only
};

struct Response {
  bool received = false;  // a whole answer arrived (any status)
  long status = 0;
  std::optional<uint64_t> contentLength;  // as the server announced it
  std::vector<uint8_t> body;              // empty unless received
  uint32_t systemError = 0;  // when not received: the platform error number, also set as the
                             // thread's last-error value
  std::string detail;        // what went wrong, for logs and tests
};

class Connection {
 public:
  static constexpr long kMaxRedirects = 5;

  Connection(std::string userAgent, Endpoint endpoint);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const Endpoint& endpoint() const;
  Response Send(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kz4::http
