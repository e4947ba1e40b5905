// A private-profile ini file read as the Windows profile calls read it: "[section]" lines,
// "key=value" lines, section and key names compared without regard to the case of A to Z,
// blanks around names and values dropped, a value in a pair of double quotation marks taken
// without them. A missing file reads as empty.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kz4::installtest {

class IniFile {
 public:
  static IniFile Read(const std::string& path);

  // The value, cut to `limit` characters as a buffer of limit + 1 bytes would hold it; empty
  // when the section or key is missing.
  std::string Value(std::string_view section, std::string_view key, size_t limit) const;

 private:
  // Keys are "section\nkey" in lower case; the first occurrence wins.
  std::map<std::string, std::string> m_values;
};

}  // namespace kz4::installtest
