/*
 * Writes files with fresh names into the served folder and deletes them again; a second body goes
 * into a sibling file ending in .later, whose presence also switches path() to /changing/.
 */
#include "ServedFile.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "TestEnv.h"

namespace kz4test {

std::string UniqueName(const std::string& stem) {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  // The counter keeps two calls apart that read the same clock value.
  return "t-" + std::to_string(::getpid()) + "-" + std::to_string(now) + "-" +
         std::to_string(++counter) + "-" + stem;
}

ServedFile::ServedFile(const std::string& stem, const std::string& bytes)
    : m_name(UniqueName(stem)), m_file(HttpServedDir() / m_name) {
  std::filesystem::create_directories(HttpServedDir());
  std::ofstream(m_file, std::ios::binary) << bytes;
}

ServedFile::ServedFile(const std::string& stem, const std::string& first, const std::string& later)
    : ServedFile(stem, first) {
  // The delegated constructor has finished here, so a throw from now on still runs the destructor.
  m_later = m_file.string() + ".later";
  std::ofstream(m_later, std::ios::binary) << later;
}

ServedFile::~ServedFile() {
  std::error_code ignored;
  std::filesystem::remove(m_file, ignored);
  if (!m_later.empty()) {
    std::filesystem::remove(m_later, ignored);
  }
}

}  // namespace kz4test
