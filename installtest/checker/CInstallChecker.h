// The installation checker: finds out whether the certificate-object library (known to callers
// as "capicom.dll") and the web control library ("KZ4Activex.dll") are installed and registered
// correctly, installs and removes them, and checks the shipped copies by their SHA-1 digests.
// One checker serves one run; every failing step leaves its text and code in the error record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ControlClasses.h"
#include "StoreClass.h"

namespace kz4::installtest {

class ListedFolder;

// A library listed in KZ4Test.ini.
struct ShippedFile {
  std::string name;
  std::string digest;  // 40 hexadecimal digits, upper case
  bool check = true;   // false only for delete=0: never deleted, a digest mismatch tolerated
};

// System kinds.
inline constexpr int kSystemUnknown = 0;
inline constexpr int kSystemNT = 1;
inline constexpr int kSystem9x = 2;

// What the checks read under HKCR comes from the libraries' own class descriptions, the ones
// their registration writes.
inline constexpr std::string_view kControlClassId = activex::kXadesControlClass.classId;
inline constexpr std::string_view kCapicomClassId = certobjects::kStoreClass.classId;
inline constexpr std::string_view kCapicomTypeLibrary = certobjects::kStoreClass.typeLibraryId;

class CInstallChecker {
 public:
  CInstallChecker();

  // --- system and error record ---

  // Tells the system kind from the version report; writes the name when asked and it fits
  // (answer -1 and nothing changed when it does not). Answers the kind, 0 for a named but
  // unsupported system, -2 for an unknown one.
  int DetectSystem(char* name, size_t size, bool writeName);
  // `subject`: the path or name the error is about, when the text names one (empty otherwise),
  // so that a window can say the error in its own language.
  void SetError(std::string_view text, int category, int code, std::string_view subject = {});
  // Copies the text when it fits with its terminator; always answers the code.
  uint32_t GetError(char* buffer, size_t size) const;
  const std::string& ErrorText() const { return m_errorText; }
  uint32_t ErrorCode() const { return m_errorCode; }
  const std::string& ErrorSubject() const { return m_errorSubject; }

  // --- registry checks and the flows ---

  // 0 when registered correctly, else the bits of what is wrong (0x111 when absent), -1 when
  // the library does not load.
  int CheckCapicom();
  // 0 when registered correctly, else the bits of what is wrong (0x11 when absent), -1 when the
  // library does not load.
  int CheckControl();
  // 0, -4 for a user without the rights, else bits 1-2 (CAPICOM) and 4-8 (control).
  int CheckInstallation();
  // 0, -1 when stale copies could not be deleted, -2 on a precondition, else the bits of what
  // failed.
  int Uninstall(bool checkFirst, bool deleteStaleCopies);
  // 0, or the number of the failing step.
  int Install();

  // The registered values the checks read; empty when missing.
  std::string ReadControlVersion() const;
  std::string ReadCapicomVersion(const std::string& capicomServerPath) const;
  std::string ReadControlServerPath() const;
  std::string ReadCapicomServerPath() const;

  // --- shipped libraries and their copies ---

  // The file list from KZ4Test.ini beside the shipped folder: at least two entries.
  bool ReadIni();
  // The search path's folders, then the system directory, each ending with "/".
  bool BuildDirectoryList();
  // Every listed file in the folder has its digest (entries with delete=0 may differ).
  bool VerifyFolderDigests(const std::string& folder);
  // Every listed file is found at least once in the directory list, and every copy found is
  // good.
  bool VerifyAllCopies();
  // Deletes the checked entries' files in the directory; with onlyStale, only those whose
  // digest differs from the entry's. 0, or the failing entry's number counted from 1.
  // The folder is opened once by descriptor and every name removed from it, no link followed.
  int DeleteListedFiles(const std::string& directory, bool onlyStale = false);
  // Deletes, then copies every listed file from the source folder, each written to a new file in
  // the destination's descriptor and renamed over the old name. 0 or the failing entry.
  int CopyListedFiles(const std::string& destination, const std::string& source);
  // Every listed file in the directory reads whole. 0 or a positive number.
  int CheckCopies(const std::string& directory);
  // Deletes stale copies in the directory list, skipping the directories the servers are held
  // in and the shipped folder.
  bool DeleteStaleCopies();

  // --- what the caller prepares and reads ---

  void SetProgressCounter(std::atomic<int>* counter) { m_progress = counter; }
  void SetShippedFolder(std::string folder) { m_shippedFolder = std::move(folder); }
  const std::string& ShippedFolder() const { return m_shippedFolder; }
  int SystemKind() const { return m_systemKind; }
  bool Administrator() const { return m_administrator; }
  std::vector<ShippedFile>& FileList() { return m_files; }
  const std::vector<std::string>& DirectoryList() const { return m_directories; }
  const std::vector<std::string>& ActionLog() const { return m_actionLog; }
  const std::string& CapicomServerPath() const { return m_capicomServerPath; }
  const std::string& ControlServerPath() const { return m_controlServerPath; }
  // The ini file beside the shipped folder.
  std::string IniPath() const;

 private:
  int DeleteListedFilesIn(const ListedFolder& folder, const std::string& directory, bool onlyStale);
  void Progress();
  void PauseOn9x(int milliseconds) const;
  // Registers or unregisters the module through the registration tool; false when the tool
  // did not end with 0 in time.
  bool RunRegistration(const std::string& modulePath, bool unregister) const;
  // Unregisters the library the server path names. Nothing to do without a path.
  void UnregisterServer(const std::string& serverPath);
  // Deletes the listed files in the server path's folder, then forgets the path; false when a
  // deletion failed. Nothing to do without a path.
  bool DeleteServerFiles(std::string& serverPath);
  // Remove every key the library's registration writes, for a library that could not remove
  // them itself: CAPICOM's program identifiers, class and type library; both control classes,
  // their program identifiers, interfaces and the type library.
  void RemoveCapicomKeys() const;
  void RemoveControlKeys() const;
  // True while any key the library's registration writes is still there.
  bool CapicomRegistrationLeft() const;
  bool ControlRegistrationLeft() const;

  std::vector<std::string> m_directories;
  std::vector<ShippedFile> m_files;
  std::vector<std::string> m_actionLog;
  int m_systemKind = kSystemUnknown;
  bool m_administrator = true;
  std::string m_capicomServerPath;
  std::string m_controlServerPath;
  std::string m_shippedFolder;
  std::string m_errorText;
  uint32_t m_errorCode = 0;
  std::string m_errorSubject;
  std::atomic<int>* m_progress = nullptr;
};

}  // namespace kz4::installtest
