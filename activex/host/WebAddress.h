// An http or https address taken apart for comparison: scheme in lower case, the host in the one
// form hosts are compared in (AddressHost.h: a name in lower case without a final '.', an IPv6
// literal as "[::1]" however its groups were written), the port spelt out (80 and 443 when none
// is given), and the path with its query, percent-encoded unreserved characters decoded and
// every other escape in upper case. Only spellings the HTTP client reads the same way are taken:
// user information, a host with any character but letters, digits, '.', '-' and '_' outside an
// IPv6 literal, a malformed literal, an empty or malformed port, or a path with a "." or ".."
// segment, also one that "%2F" parts off (which a client or server may resolve differently),
// are no address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kz4::webhost {

struct WebAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // AddressHost.h's normal form
  uint16_t port = 0;
  std::string path;  // "/" when the address has none

  static std::optional<WebAddress> Parse(std::string_view text);
  // The port of an address of the scheme that names none: 443 for "https", else 80.
  static uint16_t SchemePort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }
  // The path (or any URI text) with escapes of unreserved characters decoded and the others'
  // digits in upper case; nothing for a broken escape, a blank, a control character or '\\'.
  static std::optional<std::string> NormalEscapes(std::string_view path);
  // A text whose escapes are normal (NormalEscapes) with every "%2F" written as the '/' it
  // encodes, as a reader that decodes escapes before it splits a path sees it.
  static std::string SlashesDecoded(std::string_view normal);
  bool SameOrigin(const WebAddress& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
  bool operator==(const WebAddress& other) const = default;
};

}  // namespace kz4::webhost
