// A test's own user folders: HOME, the XDG data and documents folders and the program folder all
// lie in one temporary folder, and the program-wide values point at them.
#pragma once

#include <filesystem>
#include <string>

#include "TempDir.h"

namespace frametest {

class FrameFolders {
 public:
  FrameFolders();
  ~FrameFolders();
  FrameFolders(const FrameFolders&) = delete;
  FrameFolders& operator=(const FrameFolders&) = delete;

  const std::filesystem::path& root() const { return m_temp.path(); }
  std::filesystem::path data() const;       // XDG data folder + "Korvandel"
  std::filesystem::path settings() const;   // its "korvandelData"
  std::filesystem::path documents() const;  // XDG documents folder
  std::filesystem::path program() const;    // the program folder

 private:
  kz4test::TempDir m_temp;
};

// Writes the bytes to the path, creating its folders.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

}  // namespace frametest
