/*
 * Parses the file line by line into a map and answers lookups from it. Read carries the current
 * section along and stores each pair under the key KeyOf builds; Value must build its key the same
 * way to find it.
 */
#include "IniFile.h"

#include <fstream>
#include <sstream>

#include "AsciiCase.h"

namespace kz4::installtest {
namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A line never contains a newline, so section "a" with key "bc" can't collide with "ab" and "c".
std::string KeyOf(std::string_view section, std::string_view key) {
  return kz4::text::ToLowerAscii(section) + "\n" + kz4::text::ToLowerAscii(key);
}

}  // namespace

IniFile IniFile::Read(const std::string& path) {
  IniFile file;
  std::ifstream stream(path, std::ios::binary);
  std::string line;
  std::string section;
  while (std::getline(stream, line)) {
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == ';') {
      continue;
    }
    if (text.front() == '[') {
      const size_t close = text.find(']');
      // Without "]" the rest of the line is the name. An empty name makes the pairs below it be
      // skipped.
      section = std::string(Trimmed(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
      continue;
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || section.empty()) {
      continue;
    }
    std::string_view value = Trimmed(text.substr(equals + 1));
    // The length test keeps a lone quotation mark as a value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    file.m_values.emplace(KeyOf(section, Trimmed(text.substr(0, equals))), std::string(value));
  }
  return file;
}

std::string IniFile::Value(std::string_view section, std::string_view key, size_t limit) const {
  const auto found = m_values.find(KeyOf(section, key));
  if (found == m_values.end()) {
    return {};
  }
  return found->second.substr(0, limit);
}

}  // namespace kz4::installtest
