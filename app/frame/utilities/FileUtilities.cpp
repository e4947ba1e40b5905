#include "FileUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <system_error>

#include "ProgramValues.h"
#include "StoreFiles.h"
#include "TextConversions.h"
#include "TrustedPath.h"
#include "Utf.h"
#include "WholeFile.h"

namespace {

// Mode of files the program writes for the user to read and pass on (signature files too).
constexpr mode_t kTextFileMode = 0644;

std::u16string BaseFolder(int base) {
  if (base == kBaseDataFolder) {
    return g_szDataDir;
  }
  if (base == kBaseProgramFolder) {
    return g_szProgramDir;
  }
  return {};
}

bool IsBaseKnown(int base) {
  return (base != kBaseDataFolder && base != kBaseProgramFolder) || !BaseFolder(base).empty();
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

int WriteTextFileOnce(int base, std::u16string_view folder, std::u16string_view name,
                      std::u16string_view text, int createFolders) {
  if (!IsBaseKnown(base)) {
    return 0;
  }
  if (createFolders != 0 && !name.empty()) {
    CreateDirectoryPath(base, folder);
  }
  const std::string path = NarrowFromWide(BuildPath(base, folder, name));
  const std::string narrow = NarrowFromWide(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(narrow.data());
  if (!kz4::certstore::ReplaceFile(path, std::span<const uint8_t>(bytes, narrow.size()),
                                   kTextFileMode)) {
    return 0;
  }
  return Exists(path) ? 1 : 0;
}

int ReadTextFileOnce(int base, std::u16string_view folder, std::u16string_view name,
                     std::u16string& out, int checkOnly) {
  if (!IsBaseKnown(base)) {
    return 0;
  }
  const std::string path = NarrowFromWide(BuildPath(base, folder, name));
  std::vector<unsigned char> bytes;
  if (kz4::files::ReadWholeFile(path.c_str(), bytes) != kz4::files::ReadStatus::kOk) {
    return 0;
  }
  if (checkOnly == 0) {
    out = WideFromNarrow(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return 1;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// $XDG_DATA_HOME, else ~/.local/share.
std::string DataHome() {
  const std::string xdg = Environment("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') {
    return xdg;
  }
  const std::string home = Environment("HOME");
  return home.empty() ? std::string() : home + "/.local/share";
}

// XDG_DOCUMENTS_DIR from the environment, else from the user-dirs.dirs file of the user's
// configuration folder ("$HOME/" expanded), else ~/Documents.
std::string DocumentsFolder() {
  const std::string fromEnvironment = Environment("XDG_DOCUMENTS_DIR");
  if (!fromEnvironment.empty() && fromEnvironment.front() == '/') {
    return fromEnvironment;
  }
  const std::string home = Environment("HOME");
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    config = home.empty() ? std::string() : home + "/.config";
  }
  if (!config.empty()) {
    std::ifstream dirs(config + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(dirs, line);) {
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
        continue;
      }
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME", 0) == 0 && !home.empty()) {
        value = home + value.substr(5);
      }
      if (!value.empty() && value.front() == '/') {
        return value;
      }
    }
  }
  return home.empty() ? std::string() : home + "/Documents";
}

}  // namespace

std::u16string BuildPath(int base, std::u16string_view folder, std::u16string_view name) {
  if (!IsBaseKnown(base)) {
    return {};
  }
  std::u16string path = BaseFolder(base);
  path += folder;
  if (!name.empty()) {
    path += u'/';
    path += name;
  }
  return path;
}

int WriteTextFile(int base, std::u16string_view folder, std::u16string_view name,
                  std::u16string_view text, int createFolders) {
  return WriteTextFileOnce(base, folder, name, text, createFolders);
}

int WriteWholeFile(std::u16string_view path, std::span<const uint8_t> bytes) {
  if (path.empty()) {
    return 0;
  }
  const std::string narrow = NarrowFromWide(path);
  return kz4::certstore::ReplaceFile(narrow, bytes, kTextFileMode) && Exists(narrow) ? 1 : 0;
}

std::u16string WithSystemReason(const std::u16string& text, int cause) {
  if (cause == 0) {
    return text;
  }
  return text + u"\r\n" + WideFromNarrow(std::generic_category().message(cause));
}

int ReadTextFile(int base, std::u16string_view folder, std::u16string_view name,
                 std::u16string& out, int checkOnly) {
  if (ReadTextFileOnce(base, folder, name, out, checkOnly) == 1) {
    return 1;
  }
  if (base == kBaseDataFolder) {
    return ReadTextFileOnce(kBaseProgramFolder, folder, name, out, checkOnly);
  }
  return 0;
}

int ReadWholeFile(std::u16string_view name, std::vector<uint8_t>& out, int base,
                  std::u16string_view folder) {
  const int pathBase = base == kBaseProgramFolder ? kBaseProgramFolder : kBaseAbsolute;
  const std::u16string path = BuildPath(pathBase, folder, name);
  if (path.empty()) {
    return 0;
  }
  std::vector<unsigned char> bytes;
  if (kz4::files::ReadWholeFile(NarrowFromWide(path).c_str(), bytes) !=
      kz4::files::ReadStatus::kOk) {
    return 0;
  }
  out.assign(bytes.begin(), bytes.end());
  return 1;
}

int FileExists(std::u16string_view name, int base, std::u16string_view folder) {
  std::u16string path = base == kBaseProgramFolder ? g_szProgramDir : std::u16string();
  path += folder;
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\' && !name.empty()) {
    path += u'/';
  }
  path += name;
  return Exists(NarrowFromWide(path)) ? 1 : 0;
}

namespace {

// The folder a file is removed from. Root removes names only in a folder it alone can have
// written, reached from "/" with no link followed (TrustedPath.h): a link or a folder of another
// user's on the way could lead it to a third user's file.
int OpenFolderToRemoveIn(const std::filesystem::path& parent) {
  if (::geteuid() != 0) {
    return ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(parent.empty() ? "." : parent, error);
  return error ? -1 : kz4::files::OpenTrustedFolder(absolute, 0).Release();
}

// Whether root may remove the name: in a folder others may write (a sticky one, the only kind
// the walk passes), only a name that is root's own. Another user's file, or a link they planted
// there, is theirs to keep; the sticky bit keeps them from putting another entry under root's
// name in between.
bool RootMayRemove(int folderFd, const char* name) {
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0) {
    return false;
  }
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    return true;
  }
  struct stat entry {};
  return ::fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_uid == 0;
}

}  // namespace

int ForceDeleteFile(std::u16string_view path) {
  const std::filesystem::path file(NarrowFromWide(path));
  const int folderFd = OpenFolderToRemoveIn(file.parent_path());
  if (folderFd < 0) {
    return 0;
  }
  const std::string name = file.filename().string();
  if (::geteuid() == 0 && !RootMayRemove(folderFd, name.c_str())) {
    ::close(folderFd);
    return 0;
  }
  // The write protection is lifted through a descriptor of the file itself, found in the same
  // folder the name is removed from, and only from the user's own regular file with a single
  // link: a link or a hard link planted under the name leaves every other file as it was.
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1) {
      ::fchmod(fd, (info.st_mode & 07777) | S_IWUSR);
    }
    ::close(fd);
  }
  const int removed = ::unlinkat(folderFd, name.c_str(), 0) == 0 ? 1 : 0;
  ::close(folderFd);
  return removed;
}

int CreateDirectoryPath(int base, std::u16string_view path) {
  if (!IsBaseKnown(base)) {
    return -1;
  }
  const std::string full = NarrowFromWide(BaseFolder(base) + std::u16string(path));
  for (size_t i = 0; i < full.size(); ++i) {
    if (full[i] != '/') {
      continue;
    }
    // The text before the first "/" of an absolute path is the root, which always exists.
    const std::string leading = full.substr(0, i);
    if (leading.empty() || Exists(leading)) {
      continue;
    }
    ::mkdir(leading.c_str(), 0777);
    if (!Exists(leading)) {
      return -1;
    }
  }
  if (!full.empty() && !Exists(full)) {
    ::mkdir(full.c_str(), 0777);
  }
  return 1;
}

int CreateDirectoryPath(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' && !Exists(path.substr(0, i))) {
      ::mkdir(path.substr(0, i).c_str(), 0777);
    }
  }
  return 0;
}

int ReadShellFolderValue(std::vector<uint8_t>& out, std::u16string_view valueName) {
  std::string folder;
  if (valueName == u"AppData") {
    folder = DataHome();
  } else if (valueName == u"Personal") {
    folder = DocumentsFolder();
  }
  if (folder.empty()) {
    out.clear();
    return -1;
  }
  out = Utf16LeBytes(kz4::text::ToUtf16Lenient(folder) + u'\0');
  return 0;
}

int InitUserFolders() {
  g_szDataDir.clear();
  g_szDocumentsDir.clear();
  int found = 0;
  std::vector<uint8_t> value;
  if (ReadShellFolderValue(value, u"AppData") == 0) {
    g_szDataDir = Utf16LeText(value) + u"/Korvandel";
    found |= 0x01;
  }
  if (ReadShellFolderValue(value, u"Personal") == 0) {
    g_szDocumentsDir = Utf16LeText(value);
    found |= 0x10;
  }
  return found;
}
