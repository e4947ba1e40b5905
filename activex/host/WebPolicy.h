// What a web page may do with the controls, decided by the host before a call reaches a control:
// - only origins on the allow-list (machine or user registry) may create controls;
// - file addresses must lie in the origin's own folder or be a file the user picked;
// - network addresses must lie in the page's own origin, so a page reads no other site's answer;
//   a time-stamp server may also be one an administrator listed or one of the user's own; a
//   redirect never takes a fetch further than the address it began at was allowed to go;
// - a log file is a bare file name, placed in the origin's log folder; the file is the user's
//   alone (0600) in folders that are the user's alone (0700), each opened by descriptor;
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

#include "OwnFolder.h"
#include "PageLog.h"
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

  // The origin's own folder for files, under KZ4_WEB_FILES_DIR or the user's data folder
  // "korvandel/web-files".
  std::filesystem::path FilesFolder() const;
  // That folder opened by descriptor (made where missing): the files root and the origin's
  // folder must each be the user's own, writable by nobody else and no link (OwnFolder.h).
  files::OpenedFolder OpenFilesFolder() const;
  // True when the user picked the file at that resolved path for this origin.
  bool Picked(const std::filesystem::path& resolved) const { return m_picked.contains(resolved); }
  // The log root: KZ4_WEB_LOG_DIR or the user's state folder "korvandel/web-logs".
  static std::filesystem::path LogRoot();

  // A file the user picked for this origin may be named by the page from now on.
  void AllowPickedFile(const std::filesystem::path& path);
  // True when the argument is no file address, or names a file inside the origin's folder or
  // one the user picked.
  bool FileAddressAllowed(std::string_view argument) const;
  // True when the argument is no file address, or one that names the same file when its "." and
  // ".." segments are removed first (as a reader of a reference takes it, RFC 3986) as when the
  // kernel walks it, following a link before the ".." after it.
  static bool FileAddressReadAsNamed(std::string_view argument);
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
  // The log `name` opened in the origin's log folder (PageLog.h); refused for anything but a
  // bare file name (separators, "." or "..").
  PageLog OpenLog(std::string_view name) const;
  // "DSN=<name>" for an allow-listed data-source name given as "<name>" or "DSN=<name>";
  // nothing for any other connection text (driver strings in particular).
  std::optional<std::string> DataSource(std::string_view connection) const;

  // True for a database user name or password that the driver cannot read as further
  // connection attributes: no ';', '{', '}', '=' and no control character.
  static bool CredentialAllowed(std::string_view credential);
  // True when the text holds a control character (NUL, a line break, DEL...): a reader of C
  // strings ends the text at a NUL, so what is checked would not be what is used.
  static bool HoldsControlCharacter(std::string_view text);
  // True when a control takes the argument as an address: "http:", "https:" or "file:", after
  // any leading blanks, in any case.
  static bool NamesAddress(std::string_view argument);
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
