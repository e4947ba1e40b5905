/*
 * Takes UTF-16 paths apart, joins them, asks the disk about them and shortens names that are too
 * long. Both "/" and "\" separate parts when a path is split, and LocalPath turns each "\" into
 * "/" before a path goes to the file system, where POSIX would take it as part of a name. The disk
 * is asked anew on each call, so an answer can be out of date by the next one.
 */
#include "SigningPaths.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

#include "TextConversions.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool StartsWith(const std::u16string& text, std::u16string_view start) {
  return text.size() >= start.size() && std::u16string_view(text).substr(0, start.size()) == start;
}

std::filesystem::path FileSystemPath(const std::u16string& path) {
  return std::filesystem::path(NarrowFromWide(LocalPath(path)));
}

// The longest name in bytes the folder's file system takes.
size_t NameLimitOf(const std::u16string& folder) {
  const std::string local = NarrowFromWide(LocalPath(folder.empty() ? u"." : folder));
  const long limit = ::pathconf(local.c_str(), _PC_NAME_MAX);
  // pathconf answers -1 on an error, such as a missing folder, and also when there is no fixed
  // limit; NAME_MAX then stands in.
  return limit > 0 ? static_cast<size_t>(limit) : static_cast<size_t>(NAME_MAX);
}

}  // namespace

size_t LastPathSeparator(std::u16string_view path) { return path.find_last_of(u"/\\"); }

// A path that ends with a separator has an empty name; one without a separator is all name.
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

std::u16string LocalPath(std::u16string path) {
  for (char16_t& unit : path) {
    if (unit == u'\\') {
      unit = u'/';
    }
  }
  return path;
}

std::u16string FileAddressOf(const std::u16string& path) {
  if (StartsWith(path, u"file:///") || StartsWith(path, u"http://")) {
    return path;
  }
  const std::u16string local = LocalPath(path);
  return (StartsWith(local, u"/") ? u"file://" : u"file:///") + local;
}

bool IsRegularFile(const std::u16string& path) {
  // With an error code passed, a failed query counts as false here instead of throwing.
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(FileSystemPath(path), error);
}

bool IsFolder(const std::u16string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(FileSystemPath(path), error);
}

bool NamesNoFile(const std::u16string& path) {
  // A trailing separator decides without the disk; a path that does not exist and has none counts
  // as naming a file.
  return path.empty() || IsSeparator(path.back()) || IsFolder(path);
}

bool PathExists(const std::u16string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(FileSystemPath(path), error);
}

bool NameFitsFolder(const std::u16string& path) {
  // The limit counts bytes, so the name is measured after narrowing, not in UTF-16 units.
  return NarrowFromWide(FileNameOf(path)).size() <= NameLimitOf(FolderOf(path));
}

// A path that fits comes back unchanged, even without the ending. Otherwise only the stem shrinks:
// at a limit of 255, 260 ASCII letters plus ".xades" (266 bytes) keep 249 letters, since 249 + 6 =
// 255.
std::u16string PathThatFits(const std::u16string& path, std::u16string_view ending) {
  if (NameFitsFolder(path)) {
    return path;
  }
  const size_t limit = NameLimitOf(FolderOf(path));
  std::u16string stem = FileNameOf(path);
  const std::u16string end(ending);
  if (!end.empty() && stem.ends_with(end)) {
    // The ending comes off before the cutting and is put back once at the end, so it is neither
    // cut nor doubled.
    stem.resize(stem.size() - end.size());
  }
  const size_t endBytes = NarrowFromWide(end).size();
  // Characters are taken off the end of the stem until stem and ending fit; a surrogate pair
  // goes whole.
  while (!stem.empty() && NarrowFromWide(stem).size() + endBytes > limit) {
    stem.pop_back();
    if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) {
      stem.pop_back();
    }
  }
  return JoinFolderAndName(FolderOf(path), stem + end);
}
