#include "SigningPaths.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

size_t LastPathSeparator(std::u16string_view path) { return path.find_last_of(u"/\\"); }

std::u16string FileNameOf(std::u16string_view path) {
  const size_t separator = LastPathSeparator(path);
  return std::u16string(separator == std::u16string_view::npos ? path : path.substr(separator + 1));
}

std::u16string FolderOf(std::u16string_view path) {
  const size_t separator = LastPathSeparator(path);
  return separator == std::u16string_view::npos ? std::u16string()
                                                : std::u16string(path.substr(0, separator));
}

std::u16string JoinFolderAndName(std::u16string_view folder, std::u16string_view name) {
  std::u16string joined(folder);
  if (!joined.empty() && !IsSeparator(joined.back())) {
    joined += u'/';
  }
  joined += name;
  return joined;
}
