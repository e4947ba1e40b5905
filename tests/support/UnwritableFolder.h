// A folder made unwritable for the life of an object, for tests of writes the file system refuses.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace kz4test {

// A folder in which no file can be made or replaced while the object lives: read-only for a
// user, immutable for root (whom permissions do not stop).
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {
    using std::filesystem::perms;
    m_done = ::geteuid() == 0 ? SetImmutable(true) : Chmod(perms::owner_read | perms::owner_exec);
  }
  ~UnwritableFolder() {
    if (::geteuid() == 0) {
      SetImmutable(false);
    } else {
      Chmod(std::filesystem::perms::owner_all);
    }
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool Done() const { return m_done; }

 private:
  bool Chmod(std::filesystem::perms perms) {
    std::error_code error;
    std::filesystem::permissions(m_folder, perms, error);
    return !error;
  }
  bool SetImmutable(bool on) {
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path m_folder;
  bool m_done = false;
};

}  // namespace kz4test
