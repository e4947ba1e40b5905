// KZ4File's HTTP services: the one-shot download and the request session.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "BoundaryGuard.h"
#include "HttpConnection.h"
#include "KZ4File.h"
#include "LastError.h"

namespace {

constexpr const char* kDownloadAgent = "RUVO.NET.HTTP";

struct DownloadAddress {
  kz4::http::Endpoint endpoint;
  std::string path;
};

// "http://host[:port]/path" or "https://host[:port]/path", the scheme in lower case. An address
// needs a path; a port must be followed by one.
std::optional<DownloadAddress> ParseDownloadAddress(std::string_view address) {
  DownloadAddress parsed;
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
  const size_t hostEnd = address.find_first_of(":/");
  if (hostEnd == std::string_view::npos) {
    return std::nullopt;
  }
  parsed.endpoint.host = std::string(address.substr(0, hostEnd));
  size_t pathStart = hostEnd;
  if (address[hostEnd] == ':') {
    pathStart = address.find('/', hostEnd);
    const std::string_view digits = address.substr(hostEnd + 1, pathStart - hostEnd - 1);
    if (pathStart == std::string_view::npos || digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const int port = std::stoi(std::string(digits));
    if (port < 1 || port > 65535) {
      return std::nullopt;
    }
    parsed.endpoint.port = static_cast<uint16_t>(port);
  }
  parsed.path = std::string(address.substr(pathStart));
  return parsed;
}

}  // namespace

bool KZ4File::Download(const char* address, std::vector<unsigned char>& body,
                       long timeoutMilliseconds) {
  const std::optional<DownloadAddress> parsed =
      address == nullptr ? std::nullopt : ParseDownloadAddress(address);
  if (!parsed || !kz4::http::Connection::IsValidHost(parsed->endpoint.host)) {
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
    m_error.SetErrorDescription("KZ4File::GetFileViaHttp - %s", response.detail.c_str());
    return false;
  }
  if (response.status != 200) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    m_error.SetErrorDescription("KZ4File::GetFileViaHttp - HTTP status %ld", response.status);
    return false;
  }
  if (!response.contentLength) {
    m_error.SetLastError(kz4::win::kErrorHttpHeaderNotFound, nullptr);
    return false;
  }
  if (*response.contentLength == 0) {
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return false;
  }
  if (*response.contentLength > static_cast<uint64_t>(INT32_MAX)) {
    m_error.SetLastError(kz4::win::kErrorFileTooLarge, nullptr);
    return false;
  }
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
  if (length == nullptr) {
    return false;
  }
  std::vector<unsigned char> received;
  if (!Download(address, received)) {
    return false;
  }
  const auto size = static_cast<int32_t>(received.size());
  if (buffer != nullptr && *length >= size) {
    std::memcpy(buffer, received.data(), received.size());
  }
  *length = size;
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4File::GetFileViaHttp", false);
}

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
