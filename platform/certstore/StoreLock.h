// An exclusive lock on a store folder: flock on its ".lock" file, held for the life of the
// object. It excludes other processes and, since every lock opens the file anew, other threads.
#pragma once

#include <filesystem>
#include <memory>

namespace kz4::certstore {

class StoreLock {
 public:
  // Blocks until the lock is held; null when the lock file cannot be opened or locked.
  static std::unique_ptr<StoreLock> Acquire(const std::filesystem::path& folder);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  explicit StoreLock(int fd) : m_fd(fd) {}
  int m_fd;
};

}  // namespace kz4::certstore
