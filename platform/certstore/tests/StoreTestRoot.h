// Points the stores and their read-only part at a temporary folder for the life of the object,
// so no test ever touches the user's own stores. The read-only part is made read-only on disk
// too once a test has put its files there (MakeSystemPartReadOnly).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StoreLocations.h"
#include "TempDir.h"

namespace kz4test {

class StoreTestRoot {
 public:
  StoreTestRoot() {
    std::filesystem::create_directories(SystemFolder("ROOT"));
    kz4::certstore::SetStoreRoot(Stores());
    kz4::certstore::SetSystemPartRoot(m_dir.path() / "system");
  }
  ~StoreTestRoot() {
    // TempDir removes the folder; give the read-only parts their write bit back first.
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(m_dir.path() / "system", ignored)) {
      ::chmod(entry.path().c_str(), 0755);
    }
    ::chmod((m_dir.path() / "system").c_str(), 0755);
    kz4::certstore::SetStoreRoot(std::nullopt);
    kz4::certstore::SetSystemPartRoot(std::nullopt);
  }
  StoreTestRoot(const StoreTestRoot&) = delete;
  StoreTestRoot& operator=(const StoreTestRoot&) = delete;

  std::filesystem::path Stores() const { return m_dir.path() / "stores"; }
  std::filesystem::path SystemFolder(const std::string& store) const {
    return m_dir.path() / "system" / store;
  }
  void MakeSystemPartReadOnly() const {
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(m_dir.path() / "system", ignored)) {
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    }
    ::chmod((m_dir.path() / "system").c_str(), 0555);
  }

 private:
  TempDir m_dir;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  const std::string bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace kz4test
