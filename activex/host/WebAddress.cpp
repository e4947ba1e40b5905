/*
 * Turns an address into parts that can be compared field by field, or into nothing when any part
 * fails. Parse takes the text from left to right: scheme, authority, then path. The path's escapes
 * are made normal first, because the check for dot segments and the decoding of slashes both look
 * for "%2F" in upper case only.
 */
#include "WebAddress.h"

#include <algorithm>
#include <cctype>

#include "AddressHost.h"
#include "AsciiCase.h"

namespace kz4::webhost {

namespace {

bool Unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// Gives -1 for a character that is no hex digit, which NormalEscapes takes as a broken escape.
int HexValue(char c) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= '0' && lower <= '9') {
    return lower - '0';
  }
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The path (its escapes normal) with no "." or ".." segment before its query or fragment, where
// "%2F" parts segments as '/' does: a server that decodes it first would resolve one.
bool WithoutDotSegments(std::string_view path) {
  const std::string segments =
      WebAddress::SlashesDecoded(path.substr(0, std::min(path.find_first_of("?#"), path.size())));
  // The bound includes the size itself, so the empty segment after a final '/' is visited too; the
  // step past the last segment then ends the loop.
  for (size_t start = 0; start <= segments.size();) {
    const size_t end = std::min(segments.find('/', start), segments.size());
    const std::string_view segment = std::string_view(segments).substr(start, end - start);
    if (segment == "." || segment == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string WebAddress::SlashesDecoded(std::string_view normal) {
  std::string decoded;
  for (size_t i = 0; i < normal.size(); ++i) {
    if (normal.substr(i, 3) == "%2F") {
      decoded.push_back('/');
      i += 2;
    } else {
      decoded.push_back(normal[i]);
    }
  }
  return decoded;
}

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
    // Both digits must lie inside the text: "%4" at the end is refused before its missing digit is
    // read.
    if (i + 2 >= path.size() || HexValue(path[i + 1]) < 0 || HexValue(path[i + 2]) < 0) {
      return std::nullopt;
    }
    // "%7E" gives 7 * 16 + 14 = 126, which is '~' and is written plainly; "%2f" gives 47, which is
    // '/', and stays an escape as "%2F". A decoded character is not read again, so "%252F" stays
    // as it is.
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
  const std::optional<http::AuthorityParts> authority =
      http::SplitAuthority(rest.substr(0, authorityEnd));
  const std::optional<std::string> host =
      authority ? http::NormalHost(authority->host) : std::nullopt;
  if (!host) {
    return std::nullopt;
  }
  address.host = *host;
  address.port = SchemePort(address.scheme);
  if (authority->port) {
    const std::optional<uint16_t> port = http::ReadPort(*authority->port);
    if (!port) {
      return std::nullopt;
    }
    address.port = *port;
  }
  // An address that ends with its authority gets the path "/", so it equals the same address
  // written with a final '/'.
  const std::optional<std::string> path =
      NormalEscapes(authorityEnd < rest.size() ? rest.substr(authorityEnd) : "/");
  if (!path || !WithoutDotSegments(*path)) {
    return std::nullopt;
  }
  address.path = *path;
  return address;
}

}  // namespace kz4::webhost
