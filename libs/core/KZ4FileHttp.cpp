// KZ4File's HTTP services: the one-shot download and the request session.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "AddressHost.h"
#include "BoundaryGuard.h"
#include "HttpConnection.h"
#include "KZ4File.h"
#include "LastError.h"

namespace {

constexpr const char* kDownloadAgent = "RUVO.NET.HTTP";

// The scheme supplies the default port and the secure flag of the endpoint; the path keeps its
// leading slash and everything behind it, ready to serve as the request target.
struct DownloadAddress {
  kz4::http::Endpoint endpoint;
  std::string path;
};

// "http://host[:port]/path" or "https://host[:port]/path", the scheme in lower case; the host
// may be an IPv6 literal ("[::1]"). An address needs a path; a port must be followed by one.
std::optional<DownloadAddress> ParseDownloadAddress(std::string_view address) {
  DownloadAddress parsed;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // and is case-sensitive.
  if (address.rfind("http://", 0) == 0) {
    address.remove_prefix(7);
    parsed.endpoint.port = 80;
  } else if (address.rfind("https://", 0) == 0) {
    address.remove_prefix(8);
    parsed.endpoint.port = 443;
    parsed.endpoint.secure = true;
  } else {
    return std::nullopt;
  }
  const size_t pathStart = address.find('/');
  if (pathStart == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<kz4::http::AuthorityParts> parts = kz4::http::SplitAuthority(address.substr(0, pathStart));
  if (!parts) {
    return std::nullopt;
  }
  parsed.endpoint.host = std::string(parts->host);
  // A port in the address replaces the scheme's default, and one that cannot be read refuses the
  // whole address rather than falling back to 80 or 443.
  if (parts->port) {
    const std::optional<uint16_t> port = kz4::http::ReadPort(*parts->port);
    if (!port) {
      return std::nullopt;
    }
    parsed.endpoint.port = *port;
  }
  parsed.path = std::string(address.substr(pathStart));
  return parsed;
}

}  // namespace

bool KZ4File::Download(const char* address, std::vector<unsigned char>& body,
                       long timeoutMilliseconds) {
  const std::optional<DownloadAddress> parsed =
      address == nullptr ? std::nullopt : ParseDownloadAddress(address);
  // The address and host are checked before a connection object is built, so a refused address
  // causes no request.
  if (!parsed || !kz4::http::IsValidHost(parsed->endpoint.host)) {
    return false;
  }
  kz4::http::Connection connection(kDownloadAgent, parsed->endpoint);
  kz4::http::Request request;
  request.target = parsed->path;
  request.timeoutMilliseconds = timeoutMilliseconds;
  kz4::http::Response response = connection.Send(request);
  if (!response.received) {
    // The platform number alone does not say what failed (a refused certificate, a deadline).
    m_error.SetLastError(response.systemError, nullptr);
    // This must follow SetLastError: that call replaces the description, here by none, while this
    // one adds the text and leaves the code alone.
    m_error.SetErrorDescription("KZ4File::GetFileViaHttp - %s", response.detail.c_str());
    return false;
  }
  // Only 200 is accepted, so other successful statuses such as 204 or 206 fail too. The status
  // number survives only in the description, since the code is the same for all of them.
  if (response.status != 200) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    m_error.SetErrorDescription("KZ4File::GetFileViaHttp - HTTP status %ld", response.status);
    return false;
  }
  // The declared length decides, not the size of the body: an answer without one is refused even
  // if a body arrived.
  if (!response.contentLength) {
    m_error.SetLastError(kz4::win::kErrorHttpHeaderNotFound, nullptr);
    return false;
  }
  // An empty document gives false but records the success code, which lets the caller tell it from
  // a failed transfer.
  if (*response.contentLength == 0) {
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return false;
  }
  // Lengths are handed out as int32_t, so a declared length above 2147483647 could not be
  // reported.
  if (*response.contentLength > static_cast<uint64_t>(INT32_MAX)) {
    m_error.SetLastError(kz4::win::kErrorFileTooLarge, nullptr);
    return false;
  }
  // The output is assigned only after the last check, so a failed download leaves it as it was.
  body = std::move(response.body);
  return true;
}

bool KZ4File::GetFileViaHttp(const char* address, std::vector<unsigned char>& body) try {
  return GetFileViaHttp(address, body, 0);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::GetFileViaHttp", false);
}

bool KZ4File::GetFileViaHttp(const char* address, std::vector<unsigned char>& body,
                             long timeoutMilliseconds) try {
  std::vector<unsigned char> received;
  if (!Download(address, received, timeoutMilliseconds)) {
    return false;
  }
  body = std::move(received);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::GetFileViaHttp", false);
}

bool KZ4File::GetFileViaHttp(const char* address, int32_t* length, unsigned char* buffer) try {
  // Without a length pointer there is nowhere to report the size, so the call ends before any
  // network traffic.
  if (length == nullptr) {
    return false;
  }
  std::vector<unsigned char> received;
  if (!Download(address, received)) {
    return false;
  }
  const auto size = static_cast<int32_t>(received.size());
  // A capacity of 100 and a body of 250 copies nothing, sets *length to 250 and still returns
  // true, so callers must compare *length with the capacity they gave. Nothing is cached between
  // calls: asking for the size first and then for the body downloads the document twice.
  if (buffer != nullptr && *length >= size) {
    std::memcpy(buffer, received.data(), received.size());
  }
  *length = size;
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::GetFileViaHttp", false);
}

// Open, Request and Close share the one session held in m_session, whereas the one-shot download
// builds its own connection for each call and does not touch that session.
int32_t KZ4File::Open(const char* address) try {
  return m_session.Open(address);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::Open", -1);
}

int32_t KZ4File::Request(const std::vector<unsigned char>& body, std::vector<unsigned char>& answer,
                         const char* headers, const char* verb) try {
  return m_session.Request(body, answer, headers, verb);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::Request", -1);
}

int32_t KZ4File::Close() { return m_session.Close(); }
