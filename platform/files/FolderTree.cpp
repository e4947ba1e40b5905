#include "FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kz4::files {
namespace {

int OpenFolderAt(int parentFd, const char* name) {
  return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::vector<std::string> FolderEntryNames(int folderFd) {
  std::vector<std::string> names;
  const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listed < 0 ? nullptr : ::fdopendir(listed);
  if (folder == nullptr) {
    if (listed >= 0) {
      ::close(listed);
    }
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(folder);
  return names;
}

int OpenFolderBelow(int folderFd, const std::filesystem::path& relative) {
  int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  for (const std::filesystem::path& part : relative) {
    if (fd < 0 || part.empty() || part == "." || part == ".." || part.has_root_directory()) {
      if (fd >= 0) {
        ::close(fd);
      }
      return -1;
    }
    const int next = OpenFolderAt(fd, part.c_str());
    ::close(fd);
    fd = next;
  }
  return fd;
}

bool RemoveTreeAt(int parentFd, const char* name) {
  struct stat status {};
  if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  if (!S_ISDIR(status.st_mode)) {
    return ::unlinkat(parentFd, name, 0) == 0;
  }
  const int folder = OpenFolderAt(parentFd, name);
  if (folder < 0) {
    return false;
  }
  bool removed = true;
  for (const std::string& entry : FolderEntryNames(folder)) {
    removed = RemoveTreeAt(folder, entry.c_str()) && removed;
  }
  ::close(folder);
  return removed && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace kz4::files
