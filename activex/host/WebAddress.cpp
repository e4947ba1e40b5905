#include "WebAddress.h"

#include <algorithm>
#include <cctype>

#include "AsciiCase.h"

namespace kz4::webhost {

namespace {

bool HostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_'; }

bool Unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= '0' && lower <= '9') {
    return lower - '0';
  }
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The path with no "." or ".." segment (before its query or fragment).
bool WithoutDotSegments(std::string_view path) {
  const std::string_view segments = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
  for (size_t start = 0; start <= segments.size();) {
    const size_t end = std::min(segments.find('/', start), segments.size());
    const std::string_view segment = segments.substr(start, end - start);
    if (segment == "." || segment == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> WebAddress::NormalEscapes(std::string_view path) {
  std::string normal;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte <= 0x20 || byte == 0x7F || path[i] == '\\') {
      return std::nullopt;
    }
    if (path[i] != '%') {
      normal.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size() || HexValue(path[i + 1]) < 0 || HexValue(path[i + 2]) < 0) {
      return std::nullopt;
    }
    const char decoded = static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
    if (Unreserved(decoded)) {
      normal.push_back(decoded);
    } else {
      normal += '%';
      normal += text::ToUpperAscii(std::string(path.substr(i + 1, 2)));
    }
    i += 2;
  }
  return normal;
}

std::optional<WebAddress> WebAddress::Parse(std::string_view text) {
  WebAddress address;
  const size_t colon = text.find("://");
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  address.scheme = text::ToLowerAscii(std::string(text.substr(0, colon)));
  if (address.scheme != "http" && address.scheme != "https") {
    return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 3);
  const size_t authorityEnd = std::min(rest.find('/'), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  const size_t portStart = std::min(authority.find(':'), authority.size());
  std::string_view host = authority.substr(0, portStart);
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), HostCharacter)) {
    return std::nullopt;
  }
  address.host = text::ToLowerAscii(std::string(host));
  address.port = address.scheme == "https" ? 443 : 80;
  if (portStart < authority.size()) {
    const std::string_view digits = authority.substr(portStart + 1);
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return c >= '0' && c <= '9';
        })) {
      return std::nullopt;
    }
    const int port = std::stoi(std::string(digits));
    if (port < 1 || port > 65535) {
      return std::nullopt;
    }
    address.port = static_cast<uint16_t>(port);
  }
  const std::optional<std::string> path = NormalEscapes(authorityEnd < rest.size() ? rest.substr(authorityEnd) : "/");
  if (!path || !WithoutDotSegments(*path)) {
    return std::nullopt;
  }
  address.path = *path;
  return address;
}

}  // namespace kz4::webhost
