// The operation log a page asks the XAdES control to keep, opened by the host, which may run as
// root: the log root and the origin's folder are opened one at a time by descriptor, never
// through a link, and must be the user's own and writable by nobody else (the log root may also
// be a sticky shared folder of root's or the user's); the log file is opened from the folder's
// descriptor, must be the user's own regular file with a single link, and is made 0600 and
// emptied through its descriptor. The engine is then handed that very descriptor under the log's
// path (HandedFile.h) for as long as the object lives, so it writes no name opened again.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "HandedFile.h"

namespace kz4::webhost {

class PageLog {
 public:
  // Opens the log `name`, a bare file name, in the folder `originFolder` of the log root `root`.
  static PageLog Open(const std::filesystem::path& root, std::string_view originFolder,
                      std::string_view name);

  bool IsOpen() const { return m_handed != nullptr; }
  // The path the engine is given, under which the open log is handed to it.
  const std::string& Path() const { return m_path; }
  // Why the log was not opened, for the page.
  const std::string& Refusal() const { return m_refusal; }
  // A log not opened, for that reason.
  static PageLog Refused(std::string why);

 private:
  std::string m_path;
  std::string m_refusal;
  std::unique_ptr<files::HandedFile> m_handed;
};

}  // namespace kz4::webhost
