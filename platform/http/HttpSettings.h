// Process-wide settings of the HTTP stand-in. Defaults can be overridden through the library
// settings (KZ4_HTTP_MAX_BODY in bytes, KZ4_HTTP_DEADLINE in seconds, KZ4_HTTP_CA_FILE a PEM file
// of trust anchors) or by a caller.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kz4::http {

struct HttpSettings {
  size_t maxBodyBytes = size_t{64} << 20;  // larger answers are refused
  long connectTimeoutSeconds = 30;
  long stallTimeoutSeconds = 60;  // a transfer slower than 1 byte/s for this long is dropped
  long deadlineSeconds = 60;      // no exchange, redirects included, lasts longer than this
  std::string caFile;             // empty: the system's trusted certificates
  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries: a request for HOST:PORT connects to the other
  // pair instead, the address itself unchanged. Set by tests only, so that the port-less
  // loopback addresses named in the test certificates reach a test server's port.
  std::vector<std::string> connectTo;
};

HttpSettings CurrentHttpSettings();
void SetHttpSettings(const HttpSettings& settings);

}  // namespace kz4::http
