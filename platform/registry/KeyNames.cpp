#include "KeyNames.h"

#include <algorithm>
#include <system_error>

#include "AsciiCase.h"

namespace kz4::registry {

namespace fs = std::filesystem;

std::string FolderNameOf(std::string_view keyName) {
  std::string folder;
  for (size_t i = 0; i < keyName.size(); ++i) {
    const char c = keyName[i];
    if (c == '%') {
      folder += "%25";
    } else if (c == '/') {
      folder += "%2F";
    } else if (c == '.' && i == 0) {
      folder += "%2E";
    } else {
      folder += c;
    }
  }
  return folder;
}

std::string KeyNameOf(std::string_view folderName) {
  std::string name;
  for (size_t i = 0; i < folderName.size(); ++i) {
    const std::string_view rest = folderName.substr(i);
    if (rest.starts_with("%25")) {
      name += '%';
    } else if (rest.starts_with("%2F")) {
      name += '/';
    } else if (rest.starts_with("%2E")) {
      name += '.';
    } else {
      name += folderName[i];
      continue;
    }
    i += 2;
  }
  return name;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && kz4::text::StartsWithNoCase(a, b);
}

bool SplitKeyPath(std::string_view path, std::vector<std::string>& out) {
  out.clear();
  if (!path.empty() && path.back() == '\\') {
    path.remove_suffix(1);
  }
  if (path.empty()) {
    return true;
  }
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('\\', start);
    const std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name.empty()) {
      return false;
    }
    out.emplace_back(name);
    if (end == std::string_view::npos) {
      return true;
    }
    start = end + 1;
  }
}

std::optional<fs::path> FindSubkeyFolder(const fs::path& parent, std::string_view name) {
  const fs::path exact = parent / FolderNameOf(name);
  std::error_code error;
  if (fs::is_directory(exact, error)) {
    return exact;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(parent, error)) {
    if (entry.is_directory(error) && EqualNoCase(KeyNameOf(entry.path().filename().string()), name)) {
      return entry.path();
    }
  }
  return std::nullopt;
}

std::vector<std::string> SubkeyNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_directory(error)) {
      names.push_back(KeyNameOf(entry.path().filename().string()));
    }
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string lowerA = kz4::text::ToLowerAscii(a);
    const std::string lowerB = kz4::text::ToLowerAscii(b);
    return lowerA != lowerB ? lowerA < lowerB : a < b;
  });
  return names;
}

}  // namespace kz4::registry
