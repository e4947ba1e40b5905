#include "PageFiles.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>

#include "FileUrl.h"
#include "OwnFolder.h"
#include "RegularFile.h"

namespace kz4::webhost {

namespace fs = std::filesystem;

std::optional<std::string> PageFiles::Open(const WebPolicy& policy, const std::vector<std::string>& addresses) {
  std::vector<std::string> paths;
  for (const std::string& address : addresses) {
    const std::optional<std::string> path = files::FileUrlToPath(address);
    // One hand-over per name: the engine finds one file under it.
    if (path && std::find(paths.begin(), paths.end(), *path) == paths.end()) {
      paths.push_back(*path);
    }
  }
  if (paths.empty()) {
    return std::nullopt;
  }
  const files::OpenedFolder folder = policy.OpenFilesFolder();
  if (!folder.IsOpen()) {
    return std::string("the page's folder or the folder of web files it lies in ") +
           files::FolderRefusalText(folder.Trust());
  }
  for (const std::string& path : paths) {
    files::BeneathRefusal why = files::BeneathRefusal::kNone;
    const int fd = OpenOne(policy, folder.Fd(), path, why);
    // A missing file is handed over as missing, and the engine answers as it does for one; any
    // other file that could not be opened refuses the call, saying why.
    if (fd < 0 && why != files::BeneathRefusal::kMissing) {
      m_handed.clear();
      return "the file " + path + " " + files::BeneathRefusalText(why);
    }
    m_handed.push_back(std::make_unique<files::HandedFile>(path, fd));
  }
  return std::nullopt;
}

int PageFiles::OpenOne(const WebPolicy& policy, int folderFd, const std::string& path, files::BeneathRefusal& why) {
  // The policy judged the file by the path with its links resolved: the open takes that path and
  // follows no link, so a link put in the file's place since is refused, never followed.
  const fs::path resolved = WebPolicy::Resolved(path);
  if (policy.Picked(resolved)) {
    return files::OpenRegularBeneath(AT_FDCWD, resolved.c_str(), &why);
  }
  const fs::path relative = resolved.lexically_relative(WebPolicy::Resolved(policy.FilesFolder()));
  if (relative.empty() || *relative.begin() == "..") {
    why = files::BeneathRefusal::kOutside;
    return -1;
  }
  return files::OpenRegularBeneath(folderFd, relative.c_str(), &why);
}

}  // namespace kz4::webhost
