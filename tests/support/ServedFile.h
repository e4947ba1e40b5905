// A file the loopback HTTP server serves under /files/ (or /changing/) while the object lives. Names are unique
// across runs, because the server's request log outlives a test run and tests read it.
#pragma once

#include <filesystem>
#include <string>

namespace kz4test {

// A name no earlier run used, ending with the stem.
std::string UniqueName(const std::string& stem);

class ServedFile {
 public:
  ServedFile(const std::string& stem, const std::string& bytes);
  // Served as `first` at the first GET of its address and as `later` at every other one.
  ServedFile(const std::string& stem, const std::string& first, const std::string& later);
  ~ServedFile();
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  // The path part of its address.
  std::string path() const { return (m_later.empty() ? "/files/" : "/changing/") + m_name; }

 private:
  std::string m_name;
  std::filesystem::path m_file;
  std::filesystem::path m_later;
};

}  // namespace kz4test
