/*
 * Stores registry key names as folder names and finds subkeys among the folders of an open folder.
 * A key path is first split into names; each name is then escaped into a single folder name and
 * opened relative to its parent's descriptor, with a search that ignores ASCII case when the exact
 * spelling is missing. Listing goes the other way and turns folder names back into key names. A
 * symbolic link in a subkey's place is neither followed nor listed.
 */
#include "KeyNames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "AsciiCase.h"
#include "FolderTree.h"
#include "OwnerOnlyPath.h"

namespace kz4::registry {

std::string FolderNameOf(std::string_view keyName) {
  std::string folder;
  for (size_t i = 0; i < keyName.size(); ++i) {
    const char c = keyName[i];
    // The escape sign is escaped itself, so a key named "a%2Fb" becomes "a%252Fb" and does not
    // come back as "a/b".
    if (c == '%') {
      folder += "%25";
    } else if (c == '/') {
      // A bare slash would split the name into two folders.
      folder += "%2F";
    } else if (c == '.' && i == 0) {
      // Only a leading dot matters: ".." becomes "%2E." and cannot mean the parent folder.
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
    // Together with the loop's own step this passes the three characters of the escape, so "%252F"
    // gives "%2F" and is not decoded twice.
    i += 2;
  }
  return name;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && kz4::text::StartsWithNoCase(a, b);
}

// "A\B\" gives A and B; an empty path or a lone backslash gives no names and true. An empty name,
// as in "\A" or "A\\B", answers false, and out may then hold the names before it.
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

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The subkey folders in the folder, as their names in it; with `ownerOnly` only root's alone.
std::vector<std::string> SubkeyEntriesAt(int folderFd, bool ownerOnly) {
  std::vector<std::string> entries;
  for (std::string& entry : kz4::files::FolderEntryNames(folderFd)) {
    struct stat status {};
    if (::fstatat(folderFd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
        (!ownerOnly || kz4::identity::OnlyOwnerCanWriteEntry(status, 0))) {
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace

int OpenSubkeyFolderAt(int folderFd, std::string_view name, std::string& outEntry) {
  outEntry = FolderNameOf(name);
  const int exact = ::openat(folderFd, outEntry.c_str(), kFolderFlags);
  struct stat status {};
  if (exact < 0 && errno == ENOTDIR && ::fstatat(folderFd, outEntry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode)) {
    errno = ELOOP;  // the kernel calls a link "no folder" under O_DIRECTORY; it is a link
  }
  // Only a missing entry leads to the search; for other errors errno tells the caller why.
  if (exact >= 0 || errno != ENOENT) {
    return exact;
  }
  for (const std::string& entry : SubkeyEntriesAt(folderFd, false)) {
    if (EqualNoCase(KeyNameOf(entry), name)) {
      // The caller gets the spelling on disk: asked for "software", it may receive "Software".
      outEntry = entry;
      return ::openat(folderFd, entry.c_str(), kFolderFlags);
    }
  }
  outEntry = FolderNameOf(name);
  // The search may have changed errno, so it is set again.
  errno = ENOENT;
  return -1;
}

std::vector<std::string> SubkeyNamesAt(int folderFd, bool ownerOnly) {
  std::vector<std::string> names;
  for (const std::string& entry : SubkeyEntriesAt(folderFd, ownerOnly)) {
    names.push_back(KeyNameOf(entry));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string lowerA = kz4::text::ToLowerAscii(a);
    const std::string lowerB = kz4::text::ToLowerAscii(b);
    // Names that differ only in case fall back to byte order, so the result does not depend on the
    // order the folder is read in.
    return lowerA != lowerB ? lowerA < lowerB : a < b;
  });
  return names;
}

}  // namespace kz4::registry
