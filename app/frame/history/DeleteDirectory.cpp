// Deleting a folder tree without following symbolic links: every folder is opened relative to
// its parent with O_NOFOLLOW, and a link is removed as a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "AppLog.h"
#include "HistoryStore.h"
#include "TextConversions.h"

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Deletes every entry of the open folder (the descriptor stays the caller's); 1 or 0.
int DeleteEntries(int folder) {
  const int listing = ::dup(folder);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0) {
      ::close(listing);
    }
    WriteAppLog(u"end DeleteDirectory 2");
    return 0;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const bool failed = errno != 0;
      ::closedir(dir);
      WriteAppLog(failed ? u"end DeleteDirectory 5" : u"end DeleteDirectory 6");
      return failed ? 0 : 1;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    if (S_ISDIR(info.st_mode)) {
      WriteAppLog(u"start DeleteDirectory");
      const int child = ::openat(folder, name.c_str(), kOpenFolder);
      const int emptied = child < 0 ? 0 : DeleteEntries(child);
      if (child >= 0) {
        ::close(child);
      }
      if (emptied == 0 || ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
        ::closedir(dir);
        WriteAppLog(u"end DeleteDirectory 3");
        return 0;
      }
    } else if (::unlinkat(folder, name.c_str(), 0) != 0) {
      ::closedir(dir);
      WriteAppLog(u"end DeleteDirectory 4");
      return 0;
    }
  }
}

}  // namespace

int DeleteDirectory(const std::u16string& folder, bool top) {
  WriteAppLog(u"start DeleteDirectory");
  std::string path = NarrowFromWide(folder);
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const bool missing = errno == ENOENT;
    WriteAppLog(top ? u"end DeleteDirectory 1" : u"end DeleteDirectory 2");
    return top && missing ? 1 : 0;
  }
  if (S_ISLNK(info.st_mode)) {
    // A link standing for the folder: only the link goes, never what it points to.
    return ::unlink(path.c_str()) == 0 ? 1 : 0;
  }
  const int handle = ::open(path.c_str(), kOpenFolder);
  if (handle < 0) {
    WriteAppLog(top ? u"end DeleteDirectory 1" : u"end DeleteDirectory 2");
    return 0;
  }
  const int emptied = DeleteEntries(handle);
  ::close(handle);
  if (emptied == 0) {
    return 0;
  }
  return ::rmdir(path.c_str()) == 0 ? 1 : 0;
}
