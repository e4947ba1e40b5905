#include "WebPolicy.h"

#include <algorithm>
#include <cstdlib>

#include "AddressHost.h"
#include "AsciiCase.h"
#include "FileUrl.h"
#include "RegistryKey.h"
#include "TsaList.h"
#include "Utf.h"

namespace kz4::webhost {

namespace fs = std::filesystem;
namespace reg = kz4::registry;

namespace {

// True when the key of either hive has a value of that name (the registry compares names
// without regard to the case of A to Z).
bool Listed(std::string_view keyName, std::string_view name) {
  for (const reg::Hive hive : {reg::Hive::LocalMachine, reg::Hive::CurrentUser}) {
    reg::RegistryKey key;
    if (reg::OpenKey(reg::RegistryKey::Root(hive), keyName, reg::Access::Read, key) !=
        reg::kSuccess) {
      continue;
    }
    size_t size = 0;
    const long result = reg::QueryValue(key, name, nullptr, {}, size);
    if (result == reg::kSuccess || result == reg::kMoreData) {
      return true;
    }
  }
  return false;
}

fs::path UserFolder(const char* variable, const char* xdgVariable, const char* fallback,
                    const char* below) {
  if (const char* set = std::getenv(variable); set != nullptr && *set != '\0') {
    return fs::path(set);
  }
  if (const char* xdg = std::getenv(xdgVariable); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg) / below;
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/nonexistent") / fallback / below;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// A listed origin ("scheme://host[:port]", no path) as a browser names a page's origin: the host
// in its normal form, the port only where it is not the scheme's own.
std::optional<std::string> OriginAsBrowsersWriteIt(std::string_view listed) {
  const std::optional<WebAddress> address = WebAddress::Parse(listed);
  if (!address || address->path != "/" || listed.ends_with('/')) {
    return std::nullopt;
  }
  return address->scheme + "://" + address->host +
         (address->port == WebAddress::SchemePort(address->scheme)
              ? std::string()
              : ":" + std::to_string(address->port));
}

// A server's client takes "host/path" or "host", with no ':' anywhere, as an "http:" address on
// port 80, whatever host it names.
bool ReadAsAddressWithoutScheme(std::string_view argument) {
  return argument.find(':') == std::string_view::npos &&
         http::IsValidHost(argument.substr(0, argument.find('/')));
}

// The text from its first character that is no blank, where a reader skipping blanks starts.
std::string_view WithoutLeadingBlanks(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

std::string OriginFolderName(std::string_view origin) {
  std::string name;
  for (const char c : origin) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    name.push_back(kept ? c : '_');
  }
  return name.empty() || name == "." || name == ".." ? "_" : name;
}

// The value names of the key in HKLM and in HKCU.
std::vector<std::string> ValueNames(std::string_view keyName) {
  std::vector<std::string> names;
  for (const reg::Hive hive : {reg::Hive::LocalMachine, reg::Hive::CurrentUser}) {
    reg::RegistryKey key;
    if (reg::OpenKey(reg::RegistryKey::Root(hive), keyName, reg::Access::Read, key) !=
        reg::kSuccess) {
      continue;
    }
    for (uint32_t index = 0;; ++index) {
      // The first call asks for the sizes, the second reads the name.
      size_t length = 0;
      size_t size = 0;
      if (reg::EnumValue(key, index, {}, length, nullptr, {}, size) != reg::kMoreData) {
        break;
      }
      std::vector<char> name(length + 1);
      std::vector<uint8_t> data(size);
      if (reg::EnumValue(key, index, name, length, nullptr, data, size) != reg::kSuccess) {
        break;
      }
      names.emplace_back(name.data(), length);
    }
  }
  return names;
}

WebPolicy::WebPolicy(std::string origin)
    : m_origin(std::move(origin)), m_originAddress(WebAddress::Parse(m_origin)) {}

bool WebPolicy::OriginAllowed() const {
  if (m_origin.empty()) {
    return false;
  }
  if (Listed(kOriginsKey, m_origin)) {
    return true;
  }
  // An origin an administrator lists in another spelling of its scheme, host and port (an IPv6
  // address with its groups written out, for one) is the page's when written as the browser
  // writes an origin. The page's own spelling is taken as it comes: a page holds no controls
  // under a second spelling of its origin.
  const std::vector<std::string> listed = ValueNames(kOriginsKey);
  return std::any_of(listed.begin(), listed.end(), [&](const std::string& name) {
    const std::optional<std::string> written = OriginAsBrowsersWriteIt(name);
    return written && written->size() == m_origin.size() &&
           text::StartsWithNoCase(m_origin, *written);
  });
}

std::string WebPolicy::OriginCounted() const {
  // Whatever follows the port (a final '/' an administrator listed as well) names no other origin.
  if (m_originAddress) {
    return m_originAddress->scheme + "://" + m_originAddress->host + ":" +
           std::to_string(m_originAddress->port);
  }
  return text::ToLowerAscii(m_origin);
}

fs::path WebPolicy::FilesFolder() const {
  return UserFolder("KZ4_WEB_FILES_DIR", "XDG_DATA_HOME", ".local/share", "korvandel/web-files") /
         OriginFolderName(m_origin);
}

files::OpenedFolder WebPolicy::OpenFilesFolder() const {
  constexpr mode_t kOwnerOnly = 0700;
  const fs::path folder = FilesFolder();
  files::OpenedFolder root = files::OpenOwnFolder(folder.parent_path(), kOwnerOnly);
  if (!root.IsOpen()) {
    return root;
  }
  return files::OpenOwnFolderAt(root.Fd(), folder.filename().c_str(), kOwnerOnly);
}

fs::path WebPolicy::LogRoot() {
  return UserFolder("KZ4_WEB_LOG_DIR", "XDG_STATE_HOME", ".local/state", "korvandel/web-logs");
}

fs::path WebPolicy::Resolved(const fs::path& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

void WebPolicy::AllowPickedFile(const fs::path& path) { m_picked.insert(Resolved(path)); }

bool WebPolicy::FileAddressAllowed(std::string_view argument) const {
  // Any address of the file scheme, however it is spelt, must pass.
  if (!text::StartsWithNoCase(argument, "file:")) {
    return true;
  }
  const std::optional<std::string> path = files::FileUrlToPath(argument);
  if (!path) {
    return false;
  }
  const fs::path resolved = Resolved(*path);
  return m_picked.contains(resolved) || Inside(resolved, Resolved(FilesFolder()));
}

bool WebPolicy::FileAddressReadAsNamed(std::string_view argument) {
  if (!text::StartsWithNoCase(argument, "file:")) {
    return true;
  }
  const std::optional<std::string> path = files::FileUrlToPath(argument);
  if (!path) {
    return true;  // no file address: FileAddressAllowed refuses it
  }
  // The kernel walks "link/.." to the link's target's parent; a reader of the reference removes
  // "link/.." before it looks for the file.
  return Resolved(*path) == Resolved(fs::path(*path).lexically_normal());
}

bool WebPolicy::NetworkAddressAllowed(std::string_view argument) const {
  // Leading blanks are skipped, as a reader might, before the scheme is looked at.
  const std::string_view address = WithoutLeadingBlanks(argument);
  if (!text::StartsWithNoCase(address, "http:") && !text::StartsWithNoCase(address, "https:")) {
    return true;
  }
  // The origin must be followed by the path's '/', so that neither a longer port or host name
  // nor user information ("origin@elsewhere") passes.
  return !m_origin.empty() && text::StartsWithNoCase(address, m_origin) &&
         (address.size() == m_origin.size() || address[m_origin.size()] == '/');
}

bool WebPolicy::OnOrigin(std::string_view address) const {
  const std::optional<WebAddress> parsed = WebAddress::Parse(address);
  return parsed && m_originAddress && parsed->SameOrigin(*m_originAddress);
}

bool WebPolicy::ListedTimeStampServer(std::string_view address) const {
  const std::optional<WebAddress> parsed = WebAddress::Parse(address);
  if (!parsed) {
    return false;
  }
  std::vector<std::string> servers = ValueNames(kTimeStampServersKey);
  for (const std::u16string& own : UserTsaAddresses()) {
    servers.push_back(text::ToUtf8Lenient(own));
  }
  return std::any_of(servers.begin(), servers.end(), [&](const std::string& server) {
    return WebAddress::Parse(server) == parsed;
  });
}

bool WebPolicy::ServerAddressAllowed(std::string_view argument) const {
  return !ReadAsAddressWithoutScheme(argument) && NetworkAddressAllowed(argument);
}

bool WebPolicy::TimeStampServerAllowed(std::string_view argument) const {
  // The stamp client would read a text without scheme or host ("127.0.0.1:80/tsr", "//host/tsr")
  // as an address of its own making, and speaks no other scheme.
  return WebAddress::Parse(argument) &&
         (ServerAddressAllowed(argument) || ListedTimeStampServer(argument));
}

bool WebPolicy::RedirectAllowed(std::string_view first, std::string_view target) const {
  if (OnOrigin(first)) {
    return OnOrigin(target);
  }
  if (ListedTimeStampServer(first)) {
    return OnOrigin(target) || ListedTimeStampServer(target);
  }
  const std::optional<WebAddress> from = WebAddress::Parse(first);
  const std::optional<WebAddress> to = WebAddress::Parse(target);
  return from && to && from->SameOrigin(*to);
}

bool WebPolicy::HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](const char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool WebPolicy::NamesAddress(std::string_view argument) {
  const std::string_view address = WithoutLeadingBlanks(argument);
  return text::StartsWithNoCase(address, "http:") || text::StartsWithNoCase(address, "https:") ||
         text::StartsWithNoCase(address, "file:");
}

bool WebPolicy::CredentialAllowed(std::string_view credential) {
  return !HoldsControlCharacter(credential) &&
         credential.find_first_of(";{}=") == std::string_view::npos;
}

bool WebPolicy::ThumbprintWellFormed(std::string_view thumbprint) {
  constexpr size_t kSha1Digits = 40;
  return thumbprint.size() == kSha1Digits &&
         thumbprint.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

PageLog WebPolicy::OpenLog(std::string_view name) const {
  if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return PageLog::Refused("a log file is a bare file name");
  }
  // The logs name the user's documents and certificates: the folders they lie in are the
  // user's alone, also when an earlier version made them open to others.
  return PageLog::Open(LogRoot(), OriginFolderName(m_origin), name);
}

std::optional<std::string> WebPolicy::DataSource(std::string_view connection) const {
  std::string_view name = connection;
  if (text::StartsWithNoCase(name, "DSN=")) {
    name.remove_prefix(4);
  }
  if (!name.empty() && name.back() == ';') {
    name.remove_suffix(1);
  }
  if (name.empty() || name.find_first_of("=;{}") != std::string_view::npos ||
      !Listed(kDataSourcesKey, name)) {
    return std::nullopt;
  }
  return "DSN=" + std::string(name);
}

}  // namespace kz4::webhost
