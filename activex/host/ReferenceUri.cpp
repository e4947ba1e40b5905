#include "ReferenceUri.h"

#include <algorithm>
#include <cctype>

#include "AsciiCase.h"
#include "FileUrl.h"
#include "WebAddress.h"
#include "WebPolicy.h"

namespace kz4::webhost {

namespace fs = std::filesystem;

namespace {

// A URI that begins with a scheme ("urn:", "tcp:"), which no folder is the base of.
bool HasScheme(std::string_view uri) {
  const size_t colon = uri.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon > uri.find_first_of("/?#")) {
    return false;
  }
  return std::isalpha(static_cast<unsigned char>(uri.front())) != 0 &&
         std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' ||
                  c == '.';
         });
}

}  // namespace

ReferenceUri::ReferenceUri(fs::path folder) : m_folder(WebPolicy::Resolved(folder)) {}

std::string ReferenceUri::SameDocumentKey(std::string_view uri) const {
  if (text::StartsWithNoCase(uri, "file:")) {
    // The file reader takes the path as written, without percent-decoding.
    const std::optional<std::string> path = files::FileUrlToPath(uri);
    return path ? PathKey(*path) : std::string(uri);
  }
  if (const std::optional<WebAddress> address = WebAddress::Parse(uri)) {
    return address->scheme + "://" + address->host + ":" + std::to_string(address->port) +
           address->path;
  }
  if (HasScheme(uri)) {
    return std::string(uri);
  }
  const std::optional<std::string> normal = WebAddress::NormalEscapes(uri);
  if (!normal || normal->empty() || normal->front() == '/') {
    return normal.value_or(std::string(uri));
  }
  // A query or fragment picks something else than the file: it stays as written.
  const size_t end = std::min(normal->find_first_of("?#"), normal->size());
  return PathKey(m_folder / normal->substr(0, end)) + normal->substr(end);
}

std::string ReferenceUri::PathKey(const fs::path& path) const {
  const fs::path resolved = WebPolicy::Resolved(path);
  const fs::path relative = resolved.lexically_relative(m_folder);
  if (!relative.empty() && *relative.begin() != "..") {
    return relative.generic_string();
  }
  return "file://" + resolved.generic_string();
}

}  // namespace kz4::webhost
