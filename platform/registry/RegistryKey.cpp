#include "RegistryKey.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "FolderTree.h"
#include "KeyNames.h"
#include "OwnFolder.h"
#include "OwnerOnlyPath.h"
#include "TrustedPath.h"
#include "ValuesFile.h"

namespace kz4::registry {

namespace fs = std::filesystem;

struct KeyAccess {
  static RegistryKey Make(fs::path folder, Access access) {
    RegistryKey key;
    key.m_folder = std::move(folder);
    key.m_access = access;
    key.m_open = !key.m_folder.empty();
    return key;
  }
};

namespace {

constexpr std::string_view kSystemRoot = "/etc/korvandel/registry";

fs::path NamedHiveFolder(Hive hive);

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The user's own hive is private to the user; the system hives are readable by everyone.
bool IsPrivate(const fs::path& folder) {
  const fs::path user = NamedHiveFolder(Hive::CurrentUser);
  if (user.empty()) {
    return false;
  }
  const auto mismatch = std::mismatch(user.begin(), user.end(), folder.begin(), folder.end());
  return mismatch.first == user.end();
}

// Root keeps the environment of the user it came from. Its hive folder passed the owner check
// (HiveFolder); below it every key folder and values file must pass it too, or another user
// could have put their content there (a folder of theirs, a values file others may write).
bool RootWritesOnly(const fs::path& folder) { return ::geteuid() == 0 && IsPrivate(folder); }

// The hive folder the key folder lies in; empty for none.
fs::path HiveOf(const fs::path& folder) {
  for (const Hive hive : {Hive::LocalMachine, Hive::ClassesRoot, Hive::CurrentUser}) {
    const fs::path hiveFolder = NamedHiveFolder(hive);
    const fs::path relative = folder.lexically_relative(hiveFolder);
    if (!hiveFolder.empty() && !relative.empty() && *relative.begin() != "..") {
      return hiveFolder;
    }
  }
  return {};
}

// The folder `relative` below the folder open as `fd` (taken over here), each name opened with
// no link followed and, where `rootWritesOnly`, judged as root's own on its descriptor. Its
// descriptor, or -1 with errno telling why.
int OpenBelow(int fd, const fs::path& relative, bool rootWritesOnly) {
  for (const fs::path& part : relative) {
    if (part == "." || fd < 0) {
      continue;
    }
    const int next = part == ".." ? -1 : ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int cause = part == ".." ? EACCES : errno;
    ::close(fd);
    fd = next;
    struct stat status {};
    if (fd >= 0 && rootWritesOnly && (::fstat(fd, &status) != 0 || !kz4::identity::OnlyOwnerCanWriteEntry(status, 0))) {
      ::close(fd);
      fd = -1;
      errno = EACCES;
    } else if (fd < 0) {
      errno = cause;
    }
  }
  return fd;
}

// The hive's folder: root's walked from "/" by the one judging opener (TrustedPath.h), so that
// root works in no hive another user could have written or linked (as under "sudo -E", which
// keeps KZ4_REGISTRY_DIR and XDG_CONFIG_HOME); a user's with no link at its name.
int OpenHive(const fs::path& hive) {
  if (::geteuid() != 0) {
    return ::open(hive.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  files::TrustedPath opened = files::OpenTrustedPath(hive, 0);
  errno = opened.Trust() == files::PathTrust::kMissing ? ENOENT : EACCES;
  return opened.Trust() == files::PathTrust::kTrusted ? opened.Release() : -1;
}

// A key's folder opened from its hive's descriptor, never by its name: a link planted at the
// hive's or a key's name, before or during the call, leads nowhere, and below the hive root
// keeps for a user every key folder must be root's own. kSuccess, kKeyDeleted for a key that is
// gone, or kAccessDenied.
long OpenKeyFolder(const fs::path& folder, files::OpenedFolder& out) {
  const fs::path hive = HiveOf(folder);
  const bool rootWritesOnly = RootWritesOnly(folder);
  // A key of no hive the environment names now is not opened.
  errno = EACCES;
  const int fd = hive.empty() ? -1 : OpenBelow(OpenHive(hive), folder.lexically_relative(hive), rootWritesOnly);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? kKeyDeleted : kAccessDenied;
  }
  out = files::OpenedFolder(fd, files::FolderTrust::kOwn);
  return kSuccess;
}

long ReadKeyValues(const fs::path& folder, std::vector<StoredValue>& out) {
  files::OpenedFolder opened;
  const long result = OpenKeyFolder(folder, opened);
  if (result != kSuccess) {
    out.clear();
    return result;
  }
  return ReadValues(opened.Fd(), out, RootWritesOnly(folder));
}

// The subkey folder of that name in the key folder open as `fd`, made with `mode` when missing
// (OpenSubkeyFolderAt). Its descriptor, or -1 with errno set.
int OpenOrMakeSubkeyAt(int fd, std::string_view name, mode_t mode, std::string& outEntry) {
  const int found = OpenSubkeyFolderAt(fd, name, outEntry);
  if (found >= 0 || errno != ENOENT) {
    return found;
  }
  if (::mkdirat(fd, outEntry.c_str(), mode) != 0 && errno != EEXIST) {
    return -1;
  }
  return ::openat(fd, outEntry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether root may trust the key folder open as `fd` at that path: always outside the hive root
// keeps for a user; inside it only a folder root alone can have written.
bool TrustedKeyFolder(int fd, const fs::path& folder) {
  struct stat status {};
  return !RootWritesOnly(folder) || (::fstat(fd, &status) == 0 && kz4::identity::OnlyOwnerCanWriteEntry(status, 0));
}

bool MayAccess(const fs::path& folder, int mode) { return ::euidaccess(folder.c_str(), mode) == 0; }

long ErrnoResult() {
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    default:
      return kAccessDenied;
  }
}

// Opens the folder of every name below the start from the start's descriptor: kFileNotFound
// when one is missing or root may not trust it (TrustedKeyFolder), kAccessDenied for a link or a
// start that could not be opened.
long Walk(const fs::path& start, const std::vector<std::string>& names, fs::path& out, files::OpenedFolder& outFolder) {
  files::OpenedFolder opened;
  if (const long result = OpenKeyFolder(start, opened); result != kSuccess) {
    return result == kKeyDeleted ? kFileNotFound : result;
  }
  fs::path folder = start;
  for (const std::string& name : names) {
    std::string entry;
    opened = files::OpenedFolder(OpenSubkeyFolderAt(opened.Fd(), name, entry), files::FolderTrust::kOwn);
    if (!opened.IsOpen()) {
      return ErrnoResult();
    }
    folder /= entry;
    if (!TrustedKeyFolder(opened.Fd(), folder)) {
      return kFileNotFound;
    }
  }
  out = folder;
  outFolder = std::move(opened);
  return kSuccess;
}

std::vector<StoredValue>::iterator FindValue(std::vector<StoredValue>& values, std::string_view name) {
  return std::find_if(values.begin(), values.end(), [name](const StoredValue& value) { return EqualNoCase(value.name, name); });
}

long CopyData(const StoredValue& value, uint32_t* type, std::span<uint8_t> data, size_t& dataSize) {
  if (type != nullptr) {
    *type = value.type;
  }
  const bool sizeOnly = data.data() == nullptr;
  const bool fits = value.data.size() <= data.size();
  dataSize = value.data.size();
  if (!sizeOnly && !fits) {
    return kMoreData;
  }
  if (!sizeOnly) {
    std::copy(value.data.begin(), value.data.end(), data.begin());
  }
  return kSuccess;
}

long CopyName(const std::string& text, std::span<char> name, size_t& nameLength) {
  nameLength = text.size();
  if (name.size() < text.size() + 1) {
    return kMoreData;
  }
  std::memcpy(name.data(), text.data(), text.size());
  name[text.size()] = '\0';
  return kSuccess;
}

// Reads, changes and writes back a key's values under its lock.
template <typename Change>
long ChangeValues(const RegistryKey& key, Change change) {
  if (!key.IsOpen()) {
    return kInvalidHandle;
  }
  if (!key.MayWrite()) {
    return kAccessDenied;
  }
  files::OpenedFolder folder;
  if (const long opened = OpenKeyFolder(key.Folder(), folder); opened != kSuccess) {
    return opened;
  }
  // An exclusive lock on the key's folder while its values are read and rewritten.
  ::flock(folder.Fd(), LOCK_EX);
  std::vector<StoredValue> values;
  const long read = ReadValues(folder.Fd(), values, RootWritesOnly(key.Folder()));
  if (read != kSuccess) {
    return read;
  }
  const long changed = change(values);
  if (changed != kSuccess) {
    return changed;
  }
  return WriteValues(folder.Fd(), values, IsPrivate(key.Folder()) ? 0600 : 0644);
}

// The folder of a subkey that is to be deleted, and the folder open: it must exist, and its
// parent folder must be writable.
long FindKeyToDelete(const RegistryKey& parent, std::string_view subkey, fs::path& out, files::OpenedFolder& outFolder) {
  if (!parent.IsOpen()) {
    return kInvalidHandle;
  }
  std::vector<std::string> names;
  if (!SplitKeyPath(subkey, names) || names.empty()) {
    return kInvalidParameter;
  }
  const long found = Walk(parent.Folder(), names, out, outFolder);
  if (found != kSuccess) {
    return found;
  }
  return MayAccess(out.parent_path(), W_OK | X_OK) ? kSuccess : kAccessDenied;
}

// The parent folder of a key to delete, opened from its hive: the hive judged as the program's
// own folders are (the user's own, writable by nobody else, no link under its name), then every
// folder below it opened by name with no link followed, so that a link planted at the hive's or
// a key's name, before or during the call, leads to no other user's keys. Its descriptor, or -1.
int OpenParentToDelete(const fs::path& folder) {
  const fs::path hive = HiveOf(folder);
  if (hive.empty()) {
    return -1;
  }
  const files::OpenedFolder opened = files::OpenOwnFolder(hive, IsPrivate(hive) ? 0700 : 0755);
  if (!opened.IsOpen()) {
    return -1;
  }
  return files::OpenFolderBelow(opened.Fd(), folder.lexically_relative(hive).parent_path());
}

}  // namespace

RegistryKey RegistryKey::Root(Hive hive) { return KeyAccess::Make(HiveFolder(hive), Access::ReadWrite); }

namespace {

// The registry's folder KZ4_REGISTRY_DIR names, absolute and normal as the store takes its
// folder: a relative spelling, "x/.." or a final '/' names by its text the folder it leads to,
// which the walk then judges like any other; empty when the working folder is unknown.
fs::path MovedRegistryFolder(const std::string& named) {
  std::error_code error;
  fs::path folder = fs::absolute(named, error).lexically_normal();
  if (error) {
    return {};
  }
  if (folder.filename().empty() && folder.has_relative_path()) {
    folder = folder.parent_path();
  }
  return folder;
}

// The hive's folder as the environment names it, judged by nobody yet.
fs::path NamedHiveFolder(Hive hive) {
  const std::string moved = Environment("KZ4_REGISTRY_DIR");
  const fs::path systemRoot = moved.empty() ? fs::path(kSystemRoot) : MovedRegistryFolder(moved);
  if (systemRoot.empty()) {
    return {};
  }
  switch (hive) {
    case Hive::LocalMachine:
      return systemRoot / "HKLM";
    case Hive::ClassesRoot:
      return systemRoot / "HKCR";
    case Hive::CurrentUser:
      break;
  }
  if (!moved.empty()) {
    return systemRoot / "HKCU";
  }
  fs::path config = Environment("XDG_CONFIG_HOME");
  if (!config.is_absolute()) {
    const std::string home = Environment("HOME");
    if (home.empty()) {
      return {};
    }
    config = fs::path(home) / ".config";
  }
  return config / "korvandel" / "registry" / "HKCU";
}

}  // namespace

fs::path HiveFolder(Hive hive) {
  fs::path folder = NamedHiveFolder(hive);
  // Root keeps the environment of the user it came from: it takes no listing from a hive that
  // user could have written. The registry goes into the file manager's menu module without the
  // settings library, so it asks the kernel who it runs as.
  if (hive == Hive::CurrentUser && Environment("KZ4_REGISTRY_DIR").empty() && !folder.empty() &&
      ::geteuid() == 0 && !kz4::identity::OnlyOwnerCanWrite(folder, 0)) {
    return {};
  }
  return folder;
}

std::string HiveRefusal(Hive hive) {
  const fs::path folder = HiveFolder(hive);
  if (::geteuid() != 0 || folder.empty()) {
    return {};
  }
  return files::TrustedPathRefusal(folder, 0);
}

long OpenKey(const RegistryKey& parent, std::string_view subkey, Access access, RegistryKey& out) {
  out.Close();
  if (!parent.IsOpen()) {
    return kInvalidHandle;
  }
  std::vector<std::string> names;
  if (!SplitKeyPath(subkey, names)) {
    return kInvalidParameter;
  }
  fs::path folder;
  files::OpenedFolder opened;
  const long found = Walk(parent.Folder(), names, folder, opened);
  if (found != kSuccess) {
    return found;
  }
  const int needed = access == Access::ReadWrite ? (R_OK | W_OK | X_OK) : (R_OK | X_OK);
  if (::faccessat(opened.Fd(), ".", needed, AT_EACCESS) != 0) {
    return kAccessDenied;
  }
  out = KeyAccess::Make(folder, access);
  return kSuccess;
}

long CreateKey(const RegistryKey& parent, std::string_view subkey, RegistryKey& out) {
  out.Close();
  if (!parent.IsOpen()) {
    return kInvalidHandle;
  }
  std::vector<std::string> names;
  if (!SplitKeyPath(subkey, names)) {
    return kInvalidParameter;
  }
  const mode_t mode = IsPrivate(parent.Folder()) ? 0700 : 0755;
  std::error_code error;
  // A link under the hive's name is not taken for the hive, even where it leads to a folder.
  if (!fs::is_directory(fs::symlink_status(parent.Folder(), error))) {
    // A hive's folder is made with its first key, and its mode set through its descriptor: a
    // link or another user's folder planted under its name is neither changed nor written in.
    if (!files::OpenOwnFolder(parent.Folder(), mode).IsOpen()) {
      return kAccessDenied;
    }
  }
  files::OpenedFolder opened;
  if (const long result = OpenKeyFolder(parent.Folder(), opened); result != kSuccess) {
    return result == kKeyDeleted ? kFileNotFound : result;
  }
  struct stat parentStatus {};
  if (::geteuid() == 0 && (::fstat(opened.Fd(), &parentStatus) != 0 || parentStatus.st_uid != 0)) {
    return kAccessDenied;  // root makes no key in a folder another user keeps
  }
  fs::path folder = parent.Folder();
  for (const std::string& name : names) {
    std::string entry;
    opened = files::OpenedFolder(OpenOrMakeSubkeyAt(opened.Fd(), name, mode, entry), files::FolderTrust::kOwn);
    if (!opened.IsOpen()) {
      return ErrnoResult();
    }
    folder /= entry;
    if (!TrustedKeyFolder(opened.Fd(), folder)) {
      return kAccessDenied;
    }
  }
  if (::faccessat(opened.Fd(), ".", R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
    return kAccessDenied;
  }
  out = KeyAccess::Make(folder, Access::ReadWrite);
  return kSuccess;
}

long EnumValue(const RegistryKey& key, uint32_t index, std::span<char> name, size_t& nameLength, uint32_t* type,
               std::span<uint8_t> data, size_t& dataSize) {
  if (!key.IsOpen()) {
    return kInvalidHandle;
  }
  std::vector<StoredValue> values;
  const long read = ReadKeyValues(key.Folder(), values);
  if (read != kSuccess) {
    return read;
  }
  if (index >= values.size()) {
    return kNoMoreItems;
  }
  const StoredValue& value = values[index];
  const bool nameFits = name.size() >= value.name.size() + 1;
  const bool dataFits = data.data() == nullptr || value.data.size() <= data.size();
  if (!nameFits || !dataFits) {
    nameLength = value.name.size();
    dataSize = value.data.size();
    return kMoreData;
  }
  CopyName(value.name, name, nameLength);
  return CopyData(value, type, data, dataSize);
}

long EnumKey(const RegistryKey& key, uint32_t index, std::span<char> name, size_t& nameLength) {
  if (!key.IsOpen()) {
    return kInvalidHandle;
  }
  files::OpenedFolder opened;
  if (OpenKeyFolder(key.Folder(), opened) != kSuccess) {
    return kKeyDeleted;
  }
  const std::vector<std::string> names = SubkeyNamesAt(opened.Fd(), RootWritesOnly(key.Folder()));
  if (index >= names.size()) {
    return kNoMoreItems;
  }
  return CopyName(names[index], name, nameLength);
}

long QueryValue(const RegistryKey& key, std::string_view name, uint32_t* type, std::span<uint8_t> data,
                size_t& dataSize) {
  if (!key.IsOpen()) {
    return kInvalidHandle;
  }
  std::vector<StoredValue> values;
  const long read = ReadKeyValues(key.Folder(), values);
  if (read != kSuccess) {
    return read;
  }
  const auto found = FindValue(values, name);
  if (found == values.end()) {
    return kFileNotFound;
  }
  return CopyData(*found, type, data, dataSize);
}

long SetValue(const RegistryKey& key, std::string_view name, uint32_t type, std::span<const uint8_t> data) {
  return ChangeValues(key, [&](std::vector<StoredValue>& values) {
    auto found = FindValue(values, name);
    if (found == values.end()) {
      values.push_back(StoredValue{std::string(name), type, {}});
      found = values.end() - 1;
    }
    found->type = type;
    found->data.assign(data.begin(), data.end());
    return kSuccess;
  });
}

long SetStringValue(const RegistryKey& key, std::string_view name, std::string_view text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return SetValue(key, name, kTypeString, data);
}

long DeleteValue(const RegistryKey& key, std::string_view name) {
  return ChangeValues(key, [&](std::vector<StoredValue>& values) {
    const auto found = FindValue(values, name);
    if (found == values.end()) {
      return kFileNotFound;
    }
    values.erase(found);
    return kSuccess;
  });
}

long DeleteKey(const RegistryKey& parent, std::string_view subkey) {
  fs::path folder;
  files::OpenedFolder found;
  if (const long result = FindKeyToDelete(parent, subkey, folder, found); result != kSuccess) {
    return result;
  }
  if (!SubkeyNamesAt(found.Fd(), false).empty()) {
    return kAccessDenied;
  }
  const int parentFd = OpenParentToDelete(folder);
  const int keyFd = parentFd < 0 ? -1 : ::openat(parentFd, folder.filename().c_str(),
                                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  long result = keyFd < 0 ? kAccessDenied : kSuccess;
  for (const std::string& name : keyFd < 0 ? std::vector<std::string>() : files::FolderEntryNames(keyFd)) {
    if (result == kSuccess && ::unlinkat(keyFd, name.c_str(), 0) != 0) {
      result = ErrnoResult();
    }
  }
  if (result == kSuccess && ::unlinkat(parentFd, folder.filename().c_str(), AT_REMOVEDIR) != 0) {
    result = ErrnoResult();
  }
  for (const int fd : {keyFd, parentFd}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  return result;
}

long DeleteTree(const RegistryKey& parent, std::string_view subkey) {
  fs::path folder;
  files::OpenedFolder found;
  if (const long result = FindKeyToDelete(parent, subkey, folder, found); result != kSuccess) {
    return result;
  }
  const int parentFd = OpenParentToDelete(folder);
  if (parentFd < 0) {
    return kAccessDenied;
  }
  const bool removed = files::RemoveTreeAt(parentFd, folder.filename().c_str());
  ::close(parentFd);
  return removed ? kSuccess : kAccessDenied;
}

}  // namespace kz4::registry
