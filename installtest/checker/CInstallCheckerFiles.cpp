// The checker's file work: the list of shipped libraries from KZ4Test.ini, the folders searched
// for copies, digest checks, copying and deleting with the action log.
#include <sys/stat.h>


#include "AsciiCase.h"
#include "CInstallChecker.h"
#include "FileDigest.h"
#include "IniFile.h"
#include "InstallEnvironment.h"
#include "ListedFolder.h"

namespace kz4::installtest {
namespace {

constexpr size_t kIniValueLimit = 254;
// The expanded search path must fit the buffer the lookup was made for.
constexpr size_t kSearchPathLimit = 16384;
constexpr std::string_view kShippedFolderName = "KZ4DLL/";

// An empty folder stays empty, since a slash alone would name the root directory.
std::string WithClosingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') {
    folder += '/';
  }
  return folder;
}

}  // namespace

// Drops a closing "KZ4DLL/" in any letter case: "/opt/app/kz4dll" gets its slash (16 characters),
// loses 7 and gives "/opt/app/KZ4Test.ini". An unset shipped folder gives the bare file name,
// relative to the current directory. The size test keeps the subtraction from wrapping.
std::string CInstallChecker::IniPath() const {
  std::string folder = WithClosingSlash(m_shippedFolder);
  if (folder.size() >= kShippedFolderName.size() &&
      kz4::text::ToUpperAscii(folder.substr(folder.size() - kShippedFolderName.size())) ==
          kz4::text::ToUpperAscii(kShippedFolderName)) {
    folder.resize(folder.size() - kShippedFolderName.size());
  }
  return folder + "KZ4Test.ini";
}

// Reads File1, File2 and so on until a section lacks its name or code, so a gap ends the list:
// File1 and File3 alone leave one entry, which is refused. After a failure the list is empty, not
// partial.
bool CInstallChecker::ReadIni() {
  m_files.clear();
  const IniFile ini = IniFile::Read(IniPath());
  for (int number = 1;; ++number) {
    const std::string section = "File" + std::to_string(number);
    ShippedFile file;
    file.name = ini.Value(section, "name", kIniValueLimit);
    // Digests are later compared as plain strings, so the letter case is made uniform here.
    file.digest = kz4::text::ToUpperAscii(ini.Value(section, "code", kIniValueLimit));
    if (file.name.empty() || file.digest.empty()) {
      break;
    }
    // Only an exact 0 clears the flag; an empty or different value leaves the file checked.
    file.check = ini.Value(section, "delete", kIniValueLimit) != "0";
    m_files.push_back(std::move(file));
  }
  if (m_files.size() < 2) {
    m_files.clear();
    SetError("Za mało plików DLL.", 8, 1);
    return false;
  }
  return true;
}

bool CInstallChecker::BuildDirectoryList() {
  const std::optional<std::string> searchPath = LibrarySearchPath();
  if (!searchPath || searchPath->size() >= kSearchPathLimit) {
    SetError("Błąd odczytu zmiennej środowiskowej PATH.", 17, 1);
    return false;
  }
  const std::string systemDirectory = SystemDirectory();
  if (systemDirectory.empty()) {
    SetError("Błąd w dostępie do 'system directory'.", 9, 3);
    return false;
  }
  // Cleared only after both lookups succeeded, so a failure keeps the previous list.
  m_directories.clear();
  size_t start = 0;
  // Empty parts are skipped. In "/a::/b/" the parts start at 0, 3 and 4; the second also ends at 3
  // and is dropped, so the list gets "/a/" and "/b/". After the last part start is 8, past the
  // size of 7, which ends the loop.
  while (start <= searchPath->size()) {
    size_t end = searchPath->find(':', start);
    if (end == std::string::npos) {
      end = searchPath->size();
    }
    if (end > start) {
      m_directories.push_back(WithClosingSlash(searchPath->substr(start, end - start)));
    }
    start = end + 1;
  }
  m_directories.push_back(systemDirectory);
  return true;
}

// Needs the file list and the directory list filled, and answers false without setting the error
// record. A file that cannot be opened fails here, even with delete=0, since this one folder must
// hold the whole list.
bool CInstallChecker::VerifyFolderDigests(const std::string& folder) {
  if (m_files.empty() || m_directories.empty() || folder.empty()) {
    return false;
  }
  for (const ShippedFile& file : m_files) {
    const FileDigest digest = DigestOfFile(JoinPath(folder, file.name));
    switch (digest.status) {
      case FileDigestStatus::CannotOpen:
        return false;
      case FileDigestStatus::Done:
        if (file.check && digest.digest != file.digest) {
          return false;
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

// Looks for each listed file in each directory. A copy that cannot be opened counts as absent
// there and the search goes on, but one bad copy fails the whole check even when a good one was
// found earlier. Only after the walk is a file found nowhere reported, with code 7.
bool CInstallChecker::VerifyAllCopies() {
  if (m_files.empty() || m_directories.empty()) {
    SetError("Nieprawidłowe dane.", 10, 1);
    return false;
  }
  std::vector<bool> found(m_files.size(), false);
  for (const std::string& directory : m_directories) {
    for (size_t index = 0; index < m_files.size(); ++index) {
      const ShippedFile& file = m_files[index];
      const std::string path = JoinPath(directory, file.name);
      const FileDigest digest = DigestOfFile(path);
      int code = 0;
      switch (digest.status) {
        case FileDigestStatus::CannotOpen:
          continue;
        case FileDigestStatus::Empty: code = 2; break;
        case FileDigestStatus::ShortRead: code = 3; break;
        case FileDigestStatus::DigestFailed: code = 4; break;
        case FileDigestStatus::ReadError: code = 6; break;
        case FileDigestStatus::NotRegularFile:
          SetError("To nie jest zwykły plik: " + path, 10, 8, path);
          return false;
        case FileDigestStatus::Done:
          code = file.check && digest.digest != file.digest ? 5 : 0;
          break;
      }
      if (code != 0) {
        SetError("Nieprawidłowy plik: " + path, 10, code, path);
        return false;
      }
      found[index] = true;
    }
  }
  for (size_t index = 0; index < m_files.size(); ++index) {
    if (!found[index]) {
      SetError("Brak pliku: " + m_files[index].name, 10, 7, m_files[index].name);
      return false;
    }
  }
  return true;
}

int CInstallChecker::DeleteListedFiles(const std::string& directory, bool onlyStale) {
  const ListedFolder folder(directory);
  return DeleteListedFilesIn(folder, directory, onlyStale);
}

// Stops at the first failing entry; those removed before it stay removed and logged. Names are
// looked up, digested and removed through the one open descriptor, so the work stays in the same
// folder even if its path changes meanwhile.
int CInstallChecker::DeleteListedFilesIn(const ListedFolder& folder, const std::string& directory, bool onlyStale) {
  for (size_t index = 0; index < m_files.size(); ++index) {
    const ShippedFile& file = m_files[index];
    if (!file.check) {
      continue;
    }
    if (folder.Missing()) {
      continue;  // nothing stands under any name in a folder that is not there
    }
    const std::string path = JoinPath(directory, file.name);
    // A folder that is a link is not worked in: its names are not the folder's own.
    if (!folder.IsOpen()) {
      SetError("Plik nie został skasowany: " + path, 20, 1, path);
      return static_cast<int>(index) + 1;
    }
    bool regular = false;
    if (!NameTakenAt(folder.Fd(), file.name, regular)) {
      continue;
    }
    // A link, a pipe or a folder under a library's name is neither read nor removed: removing
    // it would work on whatever it points at.
    if (!regular) {
      SetError("To nie jest zwykły plik: " + path, 20, 2, path);
      return static_cast<int>(index) + 1;
    }
    if (onlyStale) {
      const FileDigest digest = DigestOfFileAt(folder.Fd(), file.name);
      // Only a fully read file with the listed digest is kept; an empty or unreadable one counts
      // as stale.
      if (digest.status == FileDigestStatus::Done && digest.digest == file.digest) {
        continue;
      }
    }
    // Removing a name needs no write permission on the file itself, so its mode is left alone.
    folder.Remove(file.name);
    // Success is judged by looking for the name again, not by an answer from Remove.
    if (NameTakenAt(folder.Fd(), file.name, regular)) {
      SetError("Plik nie został skasowany: " + path, 20, 1, path);
      return static_cast<int>(index) + 1;
    }
    m_actionLog.push_back("usuniety " + path + "\r\n");
  }
  return 0;
}

// Entries with delete=0 are passed over by the removal but copied like the rest. The removals all
// come before the first copy, so when a copy fails the old files are already gone and the new ones
// made so far stay.
int CInstallChecker::CopyListedFiles(const std::string& destination, const std::string& source) {
  // One opening of the destination for the removals and the copies.
  const ListedFolder folder(destination);
  // A name the old copy could not be removed from (a link in particular) is not copied onto.
  if (const int refused = DeleteListedFilesIn(folder, destination, false); refused != 0) {
    return refused;
  }
  for (size_t index = 0; index < m_files.size(); ++index) {
    const std::string& name = m_files[index].name;
    const std::string to = JoinPath(destination, name);
    bool regular = false;
    if (!folder.IsOpen() || !folder.CopyIn(JoinPath(source, name), name) ||
        !NameTakenAt(folder.Fd(), name, regular)) {
      SetError("Plik nie został skopiowany: " + to, 19, 1, to);
      return static_cast<int>(index) + 1;
    }
    m_actionLog.push_back("skopiowany " + to + "\r\n");
  }
  return 0;
}

// Judges only whether each file reads whole; one with a different digest passes. The first failure
// ends the check: an empty file answers 1 and leaves the error code 0x001B0001.
int CInstallChecker::CheckCopies(const std::string& directory) {
  for (const ShippedFile& file : m_files) {
    const std::string path = JoinPath(directory, file.name);
    const FileDigest digest = DigestOfFile(path);
    int code = 0;
    switch (digest.status) {
      // Moves the loop on to the next file, so the error below is reached only with a code other
      // than 0.
      case FileDigestStatus::Done: continue;
      case FileDigestStatus::CannotOpen: code = 4; break;
      case FileDigestStatus::ReadError: code = 5; break;
      case FileDigestStatus::Empty: code = 1; break;
      case FileDigestStatus::ShortRead: code = 2; break;
      case FileDigestStatus::DigestFailed: code = 3; break;
      case FileDigestStatus::NotRegularFile:
        SetError("To nie jest zwykły plik: " + path, 27, 6, path);
        return 6;
    }
    SetError((code >= 4 ? "Błąd otwarcia pliku:\r\n" : "Błąd odczytu z pliku:\r\n") + path, 27, code, path);
    return code;
  }
  return 0;
}

// Expects the server paths to be folders, as Install sets them, or empty, as Uninstall leaves
// them. An empty one matches no entry, because the entries end with a slash. The first directory
// where a deletion fails ends the walk.
bool CInstallChecker::DeleteStaleCopies() {
  const std::string capicomFolder = m_capicomServerPath.empty() ? std::string() : m_capicomServerPath + "/";
  const std::string controlFolder = m_controlServerPath.empty() ? std::string() : m_controlServerPath + "/";
  const std::string shippedFolder = kz4::text::ToUpperAscii(WithClosingSlash(m_shippedFolder));
  for (const std::string& directory : m_directories) {
    // The shipped folder is the source of the copies, so a file there is kept even when its digest
    // differs. Its name is compared without regard to letter case, the server folders exactly.
    if (directory == capicomFolder || directory == controlFolder ||
        kz4::text::ToUpperAscii(directory) == shippedFolder) {
      continue;
    }
    if (DeleteListedFiles(directory, true) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace kz4::installtest
