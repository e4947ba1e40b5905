// What a web page may do with the controls, decided by the host before a call reaches a control:
// - only origins on the allow-list (machine or user registry) may create controls;
// - file addresses must lie in the origin's own folder or be a file the user picked;
// - network addresses must lie in the page's own origin, so a page reads no other site's answer;
//   a time-stamp server may also be one an administrator listed or one of the user's own; a
//   redirect never takes a fetch further than the address it began at was allowed to go;
// - a log file is a bare file name, placed in the origin's log folder; the file is the user's
//   alone (0600) in folders that are the user's alone (0700);
// - a certificate database is named by an allow-listed data-source name, never by a driver
//   string, and its user name and password cannot carry connection attributes;
// - a certificate is chosen by a SHA-1 thumbprint of 40 hexadecimal digits.
// The controls themselves are unchanged: the policy only refuses or rewrites arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "WebAddress.h"

namespace kz4::webhost {

// Registry keys under HKLM and HKCU whose value names list the allowed origins and data sources.
inline constexpr std::string_view kOriginsKey = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins";
inline constexpr std::string_view kDataSourcesKey = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\DataSources";
inline constexpr std::string_view kTimeStampServersKey = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\TimeStampServers";

class WebPolicy {
 public:
  // origin: "scheme://host[:port]" as the browser reports the page.
  explicit WebPolicy(std::string origin);

  const std::string& Origin() const { return m_origin; }
  // The origin's scheme, host and port in their normal forms: every spelling of one origin gives
  // the same text, so they share one bound of controls.
  std::string OriginCounted() const;
  // True when HKLM or HKCU lists the origin (compared exactly, the letters' case ignored).
  bool OriginAllowed() const;

  // The origin's own folder for files (made on first use), under KZ4_WEB_FILES_DIR or the
  // user's data folder "korvandel/web-files".
  std::filesystem::path FilesFolder() const;
  // The origin's log folder, under KZ4_WEB_LOG_DIR or the user's state folder
  // "korvandel/web-logs"; it and the log root are made (or set) owner-only.
  std::filesystem::path LogFolder() const;

  // A file the user picked for this origin may be named by the page from now on.
  void AllowPickedFile(const std::filesystem::path& path);
  // True when the argument is no file address, or names a file inside the origin's folder or
  // one the user picked.
  bool FileAddressAllowed(std::string_view argument) const;
  // True when the argument is no "http:" or "https:" address, or one below the page's origin
  // ("<origin>/..." or the origin itself).
  bool NetworkAddressAllowed(std::string_view argument) const;
  // True when the argument may name a server (a time-stamp server, an OCSP responder): as
  // NetworkAddressAllowed, and never "host/path" without a scheme, which the server's client
  // takes as an "http:" address of that host.
  bool ServerAddressAllowed(std::string_view argument) const;
  // True when the argument may name a time-stamp server: an absolute http or https address
  // with a host (as WebAddress takes it) that ServerAddressAllowed takes, or the address of a
  // server listed under kTimeStampServersKey of HKLM or HKCU or in the user's own time-stamp
  // server list (compared as WebAddress takes them apart).
  bool TimeStampServerAllowed(std::string_view argument) const;
  // True when a fetch that began at `first` may follow a redirect to `target`: from an address
  // below the page's origin only to another one; from a time-stamp server the page may name
  // only to another such server; from any other address (one a certificate names) only within
  // that address's own origin.
  bool RedirectAllowed(std::string_view first, std::string_view target) const;
  // The log path for a bare file name; nothing for anything else (separators, "." or "..").
  std::optional<std::string> LogPath(std::string_view name) const;
  // Makes the log file, or sets an existing one, owner-only (0600); false when the name is
  // taken by anything but a regular file (a link, a pipe, a folder).
  static bool MakePrivateLog(const std::string& path);
  // "DSN=<name>" for an allow-listed data-source name given as "<name>" or "DSN=<name>";
  // nothing for any other connection text (driver strings in particular).
  std::optional<std::string> DataSource(std::string_view connection) const;

  // True for a database user name or password that the driver cannot read as further
  // connection attributes: no ';', '{', '}', '=' and no control character.
  static bool CredentialAllowed(std::string_view credential);
  // The path with every symbolic link of its existing part resolved.
  static std::filesystem::path Resolved(const std::filesystem::path& path);
  // True for exactly 40 hexadecimal digits.
  static bool ThumbprintWellFormed(std::string_view thumbprint);

 private:
  bool OnOrigin(std::string_view address) const;
  bool ListedTimeStampServer(std::string_view address) const;

  std::string m_origin;
  std::optional<WebAddress> m_originAddress;
  std::set<std::filesystem::path> m_picked;
};

// The origin's folder name: its letters, digits, '.' and '-' kept, every other byte '_'.
std::string OriginFolderName(std::string_view origin);

}  // namespace kz4::webhost
