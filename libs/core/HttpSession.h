// An HTTP session: a connection to the host of an address, on which requests with any verb,
// headers and body run one after another. KZ4File offers the same operations through one of
// these; the XAdES library compiles its own copy for its OCSP and time-stamp clients.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kz4::http {
class Connection;
}

class HttpSession {
 public:
  static constexpr uint32_t kFlagReload = 0x80000000;
  static constexpr uint32_t kFlagSecure = 0x00800000;
  static constexpr const char* kUserAgent = "KZ4Activex";

  HttpSession();
  // Closes the session.
  ~HttpSession();
  // A copy shares the open connection; the connection ends when the last copy closes.
  HttpSession(const HttpSession& other);
  HttpSession& operator=(const HttpSession& other);

  // Ends any earlier session and opens one to the host of the address ("http://", "https://" or
  // no scheme). 0 on success, -1 for an address it refuses or when no connection can be set up.
  int32_t Open(const char* address);
  // Sends one request on the session. 0: the answer's body (any status, Content-Length at least
  // 1) is in the answer; -1: no session; -2: the exchange failed and the answer is empty.
  // A deadline above 0 ends this exchange sooner than the HTTP settings' own deadline would.
  int32_t Request(const std::vector<unsigned char>& body, std::vector<unsigned char>& answer,
                  const char* headers, const char* verb, long deadlineMilliseconds = 0);
  // Ends the session; always 0.
  int32_t Close();

  const std::string& RequestPath() const { return m_requestPath; }
  uint32_t RequestFlags() const { return m_requestFlags; }

 private:
  // Splits an address into host, path and port text: 1 for https, 0 for http or no scheme,
  // negative for an address of another scheme. The host is a name, an IPv4 address or an IPv6
  // literal with its brackets ("[::1]"); the port text follows the ':' behind it.
  static int32_t Spliturl(const std::string& address, std::string& host, std::string& path,
                          std::string& port);

  std::string m_unused;
  std::string m_requestPath;
  uint32_t m_requestFlags;
  std::shared_ptr<kz4::http::Connection> m_connection;
};
