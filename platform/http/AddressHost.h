// The host of an "http://" or "https://" address, read as RFC 3986 reads it: an IPv6 address as
// an IP literal in square brackets ("[::1]"), an IPv4 address in dotted-decimal, or a
// registered name. Every reader of the suite's web addresses takes the host apart from the port
// here, so that all of them find the same host in one address.
//
// A literal names an IPv6 address alone: a zone identifier ("[fe80::1%25eth0]") names an
// interface of one machine, which the browser's addresses never carry and no comparison of
// addresses can judge, and a future form ("[v1.x]") no client speaks; both are refused, as is a
// literal inet_pton does not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kz4::http {

struct AuthorityParts {
  std::string_view host;                 // as written, an IP literal with its brackets
  std::optional<std::string_view> port;  // the text after the ':' behind the host, when one follows
};

// Splits "host", "host:port", "[literal]" or "[literal]:port": a name or an IPv4 address ends at
// its first ':', a literal at its ']', which must end the text or be followed by ':'. Nothing for
// a '[' without its ']' or with anything else after it. Neither part is checked further.
std::optional<AuthorityParts> SplitAuthority(std::string_view authority);

// The port an address's port text names: 1 to 5 decimal digits giving 1 to 65535; nothing for
// any other text (an empty one too).
std::optional<uint16_t> ReadPort(std::string_view digits);

// True for a host, as an address writes it, that a connection takes: a name of letters, digits,
// '.', '-' and '_' (an IPv4 address among them), or an IPv6 literal in brackets.
bool IsValidHost(std::string_view host);

// The host in the one form in which hosts are compared: an IPv6 literal as a browser writes it in
// an origin (lower-case digits, the first longest run of zero groups as "::", every group in hex,
// so that "[0:0:0:0:0:0:0:1]" and "[::1]", "[::ffff:127.0.0.1]" and "[::ffff:7f00:1]" meet), an
// IPv4 address in dotted-decimal, a name in lower case without its final '.'. Nothing for a host
// IsValidHost refuses, nor for a name that is only '.' or ends in "..".
std::optional<std::string> NormalHost(std::string_view host);

}  // namespace kz4::http
