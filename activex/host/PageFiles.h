// The page's files a call names by "file:///" address, each opened once by the host, which may
// run as root: a file in the page's folder beneath that folder's descriptor (the folder the
// user's own, see WebPolicy::OpenFilesFolder), a file the user picked by the path it was picked
// at, in both cases with no symbolic link followed, and kept only when it is a regular file.
// While the object lives each is handed to the engine under the path the engine reads it by
// (HandedFile.h), so that the bytes digested for the user's question, signed and handed back by
// GetSigned are those of the file opened here, never of a name someone changed in between. A
// missing file is handed over as missing, so the engine reads none; a file that could not be
// opened for another reason (a link, no regular file) refuses the call, saying why.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HandedFile.h"
#include "RegularFile.h"
#include "WebPolicy.h"

namespace kz4::webhost {

class PageFiles {
 public:
  PageFiles() = default;

  // Opens the file each address names (addresses the policy allowed). Nothing when every file
  // was opened or is missing; else why the page's folder or a file was refused, for the page.
  std::optional<std::string> Open(const WebPolicy& policy, const std::vector<std::string>& addresses);

 private:
  // The file the path names, opened as the policy allows; -1 with `why` when it cannot be.
  static int OpenOne(const WebPolicy& policy, int folderFd, const std::string& path, files::BeneathRefusal& why);

  std::vector<std::unique_ptr<files::HandedFile>> m_handed;
};

}  // namespace kz4::webhost
