// A folder under the system temporary directory that exists for the life of the object.
#pragma once

#include <filesystem>
#include <string_view>

namespace kz4test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // Writes the bytes to a file of that name in the folder and returns its path.
  std::filesystem::path WriteFile(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path m_path;
};

// The whole content of a file; fails the calling test when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace kz4test
