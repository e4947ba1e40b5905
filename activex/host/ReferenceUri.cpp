#include "ReferenceUri.h"

#include <sys/stat.h>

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

// Where a URI's query or fragment begins; its size when it has neither.
size_t QueryOrFragment(std::string_view uri) { return std::min(uri.find_first_of("?#"), uri.size()); }

// A query and fragment ("?q#f", or either alone) without the one that is empty.
std::string WithoutEmptyParts(std::string_view parts) {
  const size_t hash = std::min(parts.find('#'), parts.size());
  const std::string_view query = parts.substr(0, hash);
  const std::string_view fragment = parts.substr(hash);
  return std::string(query == "?" ? std::string_view() : query) + std::string(fragment == "#" ? std::string_view() : fragment);
}

}  // namespace

ReferenceUri::ReferenceUri(fs::path folder) : m_folder(WebPolicy::Resolved(folder)) {}

std::string ReferenceUri::SameDocumentKey(std::string_view uri) const {
  if (text::StartsWithNoCase(uri, "file:")) {
    const std::optional<std::string> path = files::FileUrlToPath(uri);
    return path ? LocalKey(*path, "/") : std::string(uri);
  }
  if (const std::optional<WebAddress> address = WebAddress::Parse(uri)) {
    const size_t parts = QueryOrFragment(address->path);
    return address->scheme + "://" + address->host + ":" + std::to_string(address->port) +
           address->path.substr(0, parts) + WithoutEmptyParts(std::string_view(address->path).substr(parts));
  }
  if (HasScheme(uri)) {
    return std::string(uri);
  }
  const std::optional<std::string> normal = WebAddress::NormalEscapes(uri);
  if (!normal || normal->empty() || normal->front() == '/') {
    return normal.value_or(std::string(uri));
  }
  return LocalKey(*normal, m_folder);
}

// A query or fragment picks something else than the file: one that is not empty stays as
// written beside the file's key.
std::string ReferenceUri::LocalKey(std::string_view reference, const fs::path& base) const {
  // A path the escapes cannot be read in (a blank, for one) is taken as it is written.
  const std::string normal = WebAddress::NormalEscapes(reference).value_or(std::string(reference));
  const size_t parts = QueryOrFragment(normal);
  const std::string path = WebAddress::SlashesDecoded(std::string_view(normal).substr(0, parts));
  return PathKey(base / path) + WithoutEmptyParts(std::string_view(normal).substr(parts));
}

std::string ReferenceUri::PathKey(const fs::path& path) const {
  const fs::path resolved = WebPolicy::Resolved(path);
  // Every name of one file (a second hard link too) names the document a reader finds there.
  struct stat status {};
  if (::stat(resolved.c_str(), &status) == 0) {
    return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  const fs::path relative = resolved.lexically_relative(m_folder);
  if (!relative.empty() && *relative.begin() != "..") {
    return relative.generic_string();
  }
  return "file://" + resolved.generic_string();
}

}  // namespace kz4::webhost
