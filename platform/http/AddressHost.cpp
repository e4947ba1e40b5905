#include "AddressHost.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace kz4::http {
namespace {

bool NameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool IsLiteral(std::string_view host) { return host.size() > 2 && host.front() == '[' && host.back() == ']'; }

// Where the first longest run of two or more zero groups starts and how long it is; a start of
// groups.size() when there is no such run.
std::pair<size_t, size_t> FirstLongestZeroRun(const std::array<unsigned, 8>& groups) {
  size_t runStart = groups.size();
  size_t runLength = 1;
  for (size_t i = 0; i < groups.size(); ++i) {
    size_t end = i;
    while (end < groups.size() && groups[end] == 0) {
      ++end;
    }
    if (end - i > runLength) {
      runStart = i;
      runLength = end - i;
    }
    i = std::max(i, end);
  }
  return {runStart, runLength};
}

// The address's eight groups as a browser writes them in an origin: lower-case hex without
// leading zeros, the first longest run of two or more zero groups as "::", and the last 32 bits
// as groups too (inet_ntop writes an IPv4-mapped address's in dotted-decimal, which no origin
// carries).
std::string GroupsAsBrowsersWriteThem(const std::array<unsigned char, 16>& bytes) {
  std::array<unsigned, 8> groups{};
  for (size_t i = 0; i < groups.size(); ++i) {
    groups[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
  }
  const auto [runStart, runLength] = FirstLongestZeroRun(groups);
  std::string text;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i == runStart) {
      text += "::";
      i += runLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') {
      text += ':';
    }
    std::array<char, 5> digits{};
    std::snprintf(digits.data(), digits.size(), "%x", groups[i]);
    text += digits.data();
  }
  return text;
}

// The IPv6 address between a literal's brackets in its one written form; nothing when inet_pton
// does not read it (a zone identifier, a future form, a malformed address). inet_pton reads a C
// string, so a literal holding a NUL is refused here rather than read up to it.
std::optional<std::string> NormalIpv6(std::string_view literal) {
  const std::string inside(literal.substr(1, literal.size() - 2));
  std::array<unsigned char, 16> bytes{};
  if (inside.find('\0') != std::string::npos ||
      ::inet_pton(AF_INET6, inside.c_str(), bytes.data()) != 1) {
    return std::nullopt;
  }
  return GroupsAsBrowsersWriteThem(bytes);
}

}  // namespace

std::optional<AuthorityParts> SplitAuthority(std::string_view authority) {
  size_t hostEnd = authority.find(':');
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || (close + 1 < authority.size() && authority[close + 1] != ':')) {
      return std::nullopt;
    }
    hostEnd = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
  }
  if (hostEnd == std::string_view::npos) {
    return AuthorityParts{authority, std::nullopt};
  }
  return AuthorityParts{authority.substr(0, hostEnd), authority.substr(hostEnd + 1)};
}

std::optional<uint16_t> ReadPort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int port = std::stoi(std::string(digits));
  if (port < 1 || port > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(port);
}

bool IsValidHost(std::string_view host) {
  if (IsLiteral(host)) {
    return NormalIpv6(host).has_value();
  }
  return !host.empty() && std::all_of(host.begin(), host.end(), NameCharacter);
}

std::optional<std::string> NormalHost(std::string_view host) {
  if (IsLiteral(host)) {
    const std::optional<std::string> address = NormalIpv6(host);
    return address ? std::optional<std::string>("[" + *address + "]") : std::nullopt;
  }
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
  }
  // A second final '.' leaves an empty label, which names no host.
  if (!IsValidHost(host) || host.back() == '.') {
    return std::nullopt;
  }
  std::string normal(host);
  std::transform(normal.begin(), normal.end(), normal.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return normal;
}

}  // namespace kz4::http
