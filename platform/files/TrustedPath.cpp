#include "TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kz4::files {
namespace {

bool WritableByOthers(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool OwnedByRootOr(const struct stat& status, uid_t owner) { return status.st_uid == 0 || status.st_uid == owner; }

// A folder others may write is passed only when it is sticky: they cannot replace what root or
// the owner keeps in it.
bool MayPassThrough(const struct stat& status) {
  return S_ISDIR(status.st_mode) && (!WritableByOthers(status) || (status.st_mode & S_ISVTX) != 0);
}

// One step of the walk: the entry open as O_PATH with no link followed, its status beside it.
class Step {
 public:
  Step() = default;
  ~Step() { Close(); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  // Opens `name` in the folder of `parent` (or "/" when parent is null). False with errno set.
  bool Open(const Step* parent, const char* name) {
    Close();
    m_fd = ::openat(parent != nullptr ? parent->m_fd : AT_FDCWD, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return m_fd >= 0 && ::fstat(m_fd, &m_status) == 0;
  }
  void Swap(Step& other) {
    std::swap(m_fd, other.m_fd);
    std::swap(m_status, other.m_status);
  }
  int Fd() const { return m_fd; }
  const struct stat& Status() const { return m_status; }

 private:
  void Close() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    m_fd = -1;
  }
  int m_fd = -1;
  struct stat m_status {};
};

// Whether a second name of the end changes nothing of what is read: root's own file in a folder
// of root's that nobody else may write, where only root can have put the name. Elsewhere a second
// name may be a hard link another user made to a file of root's they could not choose to read
// (a folder of theirs, a sticky folder).
bool OnlyRootNamedIt(const Step& parent, const Step& end) {
  return end.Status().st_uid == 0 && parent.Status().st_uid == 0 && !WritableByOthers(parent.Status());
}

// The judged end opened for reading: a folder through its own O_PATH descriptor, a regular file
// by its name in the judged folder, taken only when it is the very file judged and has no other
// name (a hard link to someone else's file is no file of the owner's choosing), unless only root
// can have named it there.
int OpenEnd(const Step& parent, const Step& end, const char* name) {
  if (S_ISDIR(end.Status().st_mode)) {
    return ::openat(end.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (end.Status().st_nlink != 1 && !OnlyRootNamedIt(parent, end)) {
    return -1;
  }
  const int fd = ::openat(parent.Fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status {};
  if (fd >= 0 && (::fstat(fd, &status) != 0 || status.st_dev != end.Status().st_dev ||
                  status.st_ino != end.Status().st_ino)) {
    ::close(fd);
    return -1;
  }
  return fd;
}



// Why the walk stopped, naming the entry: "/srv/x is a symbolic link". Only where asked for.
void Say(std::string* why, const std::string& entry, const char* reason) {
  if (why != nullptr) {
    *why = entry + " " + reason;
  }
}

// Why the entry's status keeps root from trusting it as the owner's; null when it does not.
const char* EntryRefusal(const struct stat& status, uid_t owner) {
  if (S_ISLNK(status.st_mode)) {
    return "is a symbolic link";
  }
  if (!OwnedByRootOr(status, owner)) {
    return "belongs to another user";
  }
  if (!(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
    return "is neither a folder nor a regular file";
  }
  return nullptr;
}

// Walks the absolute path from "/" one name at a time, each entry opened with no link followed
// and judged on its descriptor; a missing name is made as a folder with `*makeMode` where one is
// given. `current` ends as the end, `parent` as the folder it is in (none for "/") and `name` as
// its name. kTrusted when every entry passed (whether others may write the end is the caller's
// to judge), kMissing for a name missing where only root or the owner could make it; on a
// refusal `why`, where given, names the entry and the reason.
PathTrust Walk(const std::filesystem::path& path, uid_t owner, const mode_t* makeMode, Step& parent, Step& current,
               std::string& name, std::string* why = nullptr) {
  if (!path.is_absolute()) {
    Say(why, path.string(), "is not an absolute path");
    return PathTrust::kRefused;
  }
  if (!current.Open(nullptr, "/") || !S_ISDIR(current.Status().st_mode) || !OwnedByRootOr(current.Status(), owner)) {
    Say(why, "/", "cannot be trusted");
    return PathTrust::kRefused;
  }
  name.assign(1, '/');
  std::filesystem::path walked("/");
  for (const std::filesystem::path& part : path.relative_path()) {
    if (part == "..") {
      Say(why, (walked / part).string(), "climbs back with \"..\"");
      return PathTrust::kRefused;
    }
    if (part.empty() || part == ".") {
      continue;
    }
    if (!MayPassThrough(current.Status())) {
      Say(why, walked.string(),
          S_ISDIR(current.Status().st_mode) ? "may be written by its group or by others" : "is not a folder");
      return PathTrust::kRefused;
    }
    const bool parentShared = WritableByOthers(current.Status());
    parent.Swap(current);
    name = part.string();
    walked /= part;
    if (!current.Open(&parent, name.c_str())) {
      const bool made = makeMode != nullptr && errno == ENOENT &&
                        (::mkdirat(parent.Fd(), name.c_str(), *makeMode) == 0 || errno == EEXIST);
      if (!made || !current.Open(&parent, name.c_str())) {
        // Only root or the owner can make what is missing, unless others may add to the folder.
        if (errno == ENOENT && !parentShared) {
          return PathTrust::kMissing;
        }
        Say(why, walked.string(), errno == ENOENT ? "is missing in a folder others may add to" : "cannot be opened");
        return PathTrust::kRefused;
      }
    }
    if (const char* refusal = EntryRefusal(current.Status(), owner)) {
      Say(why, walked.string(), refusal);
      return PathTrust::kRefused;
    }
  }
  return PathTrust::kTrusted;
}

// The walk to a folder, the end allowed to be sticky.
TrustedPath WalkToFolder(const std::filesystem::path& path, uid_t owner, const mode_t* makeMode) {
  Step parent;
  Step current;
  std::string name;
  if (Walk(path, owner, makeMode, parent, current, name) != PathTrust::kTrusted || !MayPassThrough(current.Status())) {
    return {};
  }
  const int fd = ::openat(current.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? TrustedPath(fd, PathTrust::kTrusted) : TrustedPath();
}

}  // namespace

TrustedPath OpenTrustedPath(const std::filesystem::path& path, uid_t owner) {
  Step parent;
  Step current;
  std::string name;
  const PathTrust walked = Walk(path, owner, nullptr, parent, current, name);
  if (walked != PathTrust::kTrusted) {
    return {-1, walked};
  }
  if (WritableByOthers(current.Status())) {
    return {};
  }
  const int fd = parent.Fd() >= 0 ? OpenEnd(parent, current, name.c_str())
                                  : ::openat(current.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? TrustedPath(fd, PathTrust::kTrusted) : TrustedPath();
}

TrustedPath OpenTrustedFolder(const std::filesystem::path& path, uid_t owner) {
  return WalkToFolder(path, owner, nullptr);
}

TrustedPath OpenOrMakeTrustedFolder(const std::filesystem::path& path, uid_t owner, mode_t mode) {
  return WalkToFolder(path, owner, &mode);
}

std::string TrustedPathRefusal(const std::filesystem::path& path, uid_t owner) {
  Step parent;
  Step current;
  std::string name;
  std::string why;
  const PathTrust walked = Walk(path, owner, nullptr, parent, current, name, &why);
  if (walked == PathTrust::kRefused) {
    return why;
  }
  if (walked == PathTrust::kTrusted && WritableByOthers(current.Status()) && (current.Status().st_mode & S_ISVTX) == 0) {
    return path.string() + " may be written by its group or by others";
  }
  return {};
}

}  // namespace kz4::files
