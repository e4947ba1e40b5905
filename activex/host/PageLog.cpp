#include "PageLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "OwnFolder.h"
#include "PrivateAppendFile.h"

namespace kz4::webhost {

namespace fs = std::filesystem;

PageLog PageLog::Refused(std::string why) {
  PageLog log;
  log.m_refusal = std::move(why);
  return log;
}

PageLog PageLog::Open(const fs::path& root, std::string_view originFolder, std::string_view name) {
  constexpr mode_t kOwnerOnly = 0700;
  const files::OpenedFolder rootFolder = files::OpenOwnFolder(root, kOwnerOnly, true);
  if (!rootFolder.IsOpen()) {
    return Refused(std::string("the log root ") + files::FolderRefusalText(rootFolder.Trust()));
  }
  const std::string folderName(originFolder);
  const files::OpenedFolder folder =
      files::OpenOwnFolderAt(rootFolder.Fd(), folderName.c_str(), kOwnerOnly);
  if (!folder.IsOpen()) {
    return Refused(std::string("the origin's log folder ") +
                   files::FolderRefusalText(folder.Trust()));
  }
  // Neither a link nor a pipe planted under the log's name is followed or waited on; the file
  // opened is made owner-only, and emptied as the engine empties a log it opens itself.
  const std::string fileName(name);
  const int fd = files::OpenPrivateAppendAt(folder.Fd(), fileName.c_str());
  if (fd < 0 || ::ftruncate(fd, 0) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return Refused("the log file's name is taken by something other than a regular file");
  }
  PageLog log;
  log.m_path = (root / folderName / fileName).string();
  log.m_handed = std::make_unique<files::HandedFile>(log.m_path, fd);
  return log;
}

}  // namespace kz4::webhost
