// The checker's system detection, error record and its three flows: the installation check,
// uninstalling and installing.
#include "CInstallChecker.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "InstallEnvironment.h"
#include "RegistrationCommand.h"
#include "SystemVersion.h"

namespace kz4::installtest {
namespace {

// One answer of the version table. The name may point into the SystemVersion it was made from, so
// a row must not outlive that object.
struct SystemRow {
  const char* name;  // null: no name (an unknown version)
  int answer;
};

// Maps platform and version numbers to a name and an answer: on the NT platform 5.1 gives "MS
// Windows XP" with kSystemNT, 4.0 gives a name with 0, and 6.1 has no row and ends as null with
// -2. A Linux name wins before the numbers are compared.
SystemRow RowFor(const std::optional<kz4::win::SystemVersion>& version) {
  using kz4::win::SystemPlatform;
  if (!version) {
    return {nullptr, -2};
  }
  const unsigned major = version->major;
  const unsigned minor = version->minor;
  switch (version->platform) {
    case SystemPlatform::Win32s:
      return {"MS Win32", 0};
    case SystemPlatform::Windows9x:
      if (major == 4 && minor == 0) return {"MS Windows 95", 0};
      if (major == 4 && minor == 10) return {"MS Windows 98", kSystem9x};
      if (major == 4 && minor == 90) return {"MS Windows ME", kSystem9x};
      return {nullptr, -2};
    case SystemPlatform::WindowsNT:
      if (!version->linuxName.empty()) return {version->linuxName.c_str(), kSystemNT};
      if (major <= 4) return {"MS Windows NT", 0};
      if (major == 5 && minor == 0) return {"MS Windows 2000", kSystemNT};
      if (major == 5 && minor == 1) return {"MS Windows XP", kSystemNT};
      if (major == 5 && minor == 2) return {"MS Windows 2003", kSystemNT};
      if (major == 6 && minor == 0) return {"MS Windows Vista ", kSystemNT};
      return {nullptr, -2};
  }
  return {nullptr, -2};
}

bool FileFound(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

// The folder comes back without its closing slash: "/opt/lib/a.dll" gives "/opt/lib".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

CInstallChecker::CInstallChecker() = default;

// The name is written before the answer is judged, so a caller can also show the name of an
// unsupported system. The system kind and the administrator flag change only on success, and a
// buffer that is too short leaves the error record alone.
int CInstallChecker::DetectSystem(char* name, size_t size, bool writeName) {
  const std::optional<kz4::win::SystemVersion> version = kz4::win::ReadSystemVersion();
  const SystemRow row = RowFor(version);
  if (row.name != nullptr && writeName) {
    const size_t needed = std::strlen(row.name) + 1;
    if (name == nullptr || size < needed) {
      return -1;
    }
    std::memcpy(name, row.name, needed);
  }
  if (row.answer == -2) {
    SetError("Nierozpoznana wersja systemu operacyjnego.", 7, -2);
    return -2;
  }
  if (row.answer == 0) {
    SetError("Program nie działa na używanym systemie operacyjnym.", 7, 0);
    return 0;
  }
  m_systemKind = row.answer;
  if (m_systemKind == kSystemNT) {
    m_administrator = IsAdministrator();
  }
  return row.answer;
}

// Packs the category into the upper and the code into the lower 16 bits. The mask keeps a negative
// code out of the category: category 7 with code -2 gives 0x0007FFFE.
void CInstallChecker::SetError(std::string_view text, int category, int code, std::string_view subject) {
  m_errorText = std::string(text);
  m_errorSubject = std::string(subject);
  m_errorCode = (static_cast<uint32_t>(category) << 16) | (static_cast<uint32_t>(code) & 0xFFFFu);
}

uint32_t CInstallChecker::GetError(char* buffer, size_t size) const {
  if (buffer != nullptr && m_errorText.size() + 1 <= size) {
    std::memcpy(buffer, m_errorText.c_str(), m_errorText.size() + 1);
  }
  return m_errorCode;
}

void CInstallChecker::Progress() {
  if (m_progress != nullptr) {
    m_progress->fetch_add(1, std::memory_order_relaxed);
  }
}

void CInstallChecker::PauseOn9x(int milliseconds) const {
  if (m_systemKind == kSystem9x) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

// The flows ignore this answer; the registry checks that follow decide whether the step worked.
bool CInstallChecker::RunRegistration(const std::string& modulePath, bool unregister) const {
  return RunRegistrationTool(modulePath, unregister) == 0;
}

// Bits 1 and 4 mean a failed check or no registered path, 2 and 8 a registered file that is not on
// disk. Files are looked for only when both registrations are in order, so 2 and 8 never mix with
// 1 and 4. With both files gone the result is 10 and the error code 0x0004000A.
int CInstallChecker::CheckInstallation() {
  if (m_systemKind == kSystemNT && !m_administrator) {
    SetError("Użytkownik nie jest administratorem.", 4, -4);
    return -4;
  }
  const int capicom = CheckCapicom();
  const int control = CheckControl();
  Progress();
  const std::string capicomPath = ReadCapicomServerPath();
  const std::string controlPath = ReadControlServerPath();
  Progress();
  int result = 0;
  if (capicom == 0 && control == 0 && !capicomPath.empty() && !controlPath.empty()) {
    m_capicomServerPath = capicomPath;
    m_controlServerPath = controlPath;
    if (!FileFound(capicomPath)) {
      result |= 2;
    }
    if (!FileFound(controlPath)) {
      result |= 8;
    }
  } else {
    if (capicom != 0 || capicomPath.empty()) {
      result |= 1;
      m_capicomServerPath.clear();
    }
    if (control != 0 || controlPath.empty()) {
      result |= 4;
      m_controlServerPath.clear();
    }
  }
  Progress();
  const bool capicomFailed = (result & 0x3) != 0;
  const bool controlFailed = (result & 0xC) != 0;
  if (capicomFailed && controlFailed) {
    SetError("Biblioteka KZ4Activex i capicom nieprawidłowo zainstalowana", 4, result);
  } else if (capicomFailed) {
    SetError("Biblioteka capicom nieprawidłowo zainstalowana.", 4, result);
  } else if (controlFailed) {
    SetError("Biblioteka KZ4Activex nieprawidłowo zainstalowana.", 4, result);
  }
  return result;
}

// Works on the server paths already held, refreshed first when checkFirst is set. Past the
// preconditions a failing part does not stop the removal: bits 1 and 2 record files of capicom and
// the control that could not be deleted, 4 and 8 registration still found. Both preconditions
// answer -2 and differ only in the error code.
int CInstallChecker::Uninstall(bool checkFirst, bool deleteStaleCopies) {
  if (checkFirst) {
    CheckInstallation();
  }
  if (SystemDirectory().empty()) {
    SetError("Błąd w dostępie do 'system directory'.", 3, -2);
    return -2;
  }
  if (m_systemKind == kSystemNT && !m_administrator) {
    SetError("Użytkownik nie jest administratorem.", 3, -3);
    return -2;
  }
  Progress();
  // Both libraries are unregistered while their files are there: the listed files of a folder
  // go together, so deleting one library's folder first would take the other's too.
  UnregisterServer(m_capicomServerPath);
  UnregisterServer(m_controlServerPath);
  int failed = 0;
  if (!DeleteServerFiles(m_capicomServerPath)) {
    failed |= 1;
  }
  RemoveCapicomKeys();
  Progress();
  if (!DeleteServerFiles(m_controlServerPath)) {
    failed |= 2;
  }
  RemoveControlKeys();
  Progress();
  // Copied now because the checks below could replace the error record, while the message built
  // later may still need this text.
  const std::string errorBefore = m_errorText;
  // After a removal the wanted answer is "absent", which these checks report as 0x111 and 0x11,
  // not as 0.
  if (CheckCapicom() != 0x111 || CapicomRegistrationLeft()) {
    failed |= 4;
  }
  Progress();
  if (CheckControl() != 0x11 || ControlRegistrationLeft()) {
    failed |= 8;
  }
  Progress();
  if (failed == 0) {
    if (deleteStaleCopies && !DeleteStaleCopies()) {
      return -1;
    }
    return 0;
  }
  std::string text;
  if ((failed & 4) != 0) {
    text = "Odinstalowanie capicom";
  }
  if ((failed & 8) != 0) {
    text += text.empty() ? "Odinstalowanie KZ4Activex" : ", odinstalowanie KZ4Activex";
  }
  const bool checkFailed = (failed & 0xC) != 0;
  if (checkFailed) {
    text += " zakończone nieprawidłowo.";
  }
  if ((failed & 0x5) != 0) {
    if (checkFailed) {
      text += "\r\n";
    }
    text += errorBefore;
  }
  SetError(text, 3, failed);
  return failed;
}

void CInstallChecker::UnregisterServer(const std::string& serverPath) {
  if (!serverPath.empty()) {
    RunRegistration(serverPath, true);
    Progress();
  }
}

// Deletes from the folder every listed file that may be deleted, not just this library, so when
// both libraries share a folder the second call has nothing left to do. The path is cleared even
// when a deletion failed, which is why the folder is taken from it first.
bool CInstallChecker::DeleteServerFiles(std::string& serverPath) {
  if (serverPath.empty()) {
    return true;
  }
  const std::string folder = FolderOf(serverPath);
  PauseOn9x(1000);
  const bool deleted = DeleteListedFiles(folder) == 0;
  Progress();
  serverPath.clear();
  return deleted;
}

// Clears the way with Uninstall, copies, registers, and lets the registry checks decide the
// outcome. The file list, the directory list and the shipped folder have to be filled beforehand,
// as nothing here reads them in.
int CInstallChecker::Install() {
  if (m_systemKind == kSystemUnknown) {
    DetectSystem(nullptr, 0, false);
  }
  // Also catches a failed detection, which leaves the kind at 0.
  if (m_systemKind < kSystemNT) {
    SetError("Nieprawidłowa wersja systemu operacyjnego.", 2, -1);
    return -1;
  }
  if (m_systemKind == kSystemNT && !m_administrator) {
    SetError("Użytkownik nie jest administratorem.", 2, -2);
    return -2;
  }
  Progress();
  const int removed = Uninstall(true, false);
  // Uninstall's bits are folded per library: 1 or 4 answers 1, 2 or 8 answers 2. Its -2 has bit 4
  // set in two's complement, so it ends here as 1.
  if ((removed & 0x5) != 0) {
    return 1;
  }
  if ((removed & 0xA) != 0) {
    return 2;
  }
  Progress();
  const std::string systemDirectory = SystemDirectory();
  if (systemDirectory.empty()) {
    SetError("Błąd w dostępie do 'system directory'.", 2, 3);
    return 3;
  }
  // DeleteStaleCopies adds "/" to the server paths and skips the folders they then name, so they
  // get the system folder without its closing slash. They are set after Uninstall, which empties
  // them.
  const std::string systemFolder = systemDirectory.substr(0, systemDirectory.size() - 1);
  m_capicomServerPath = systemFolder;
  m_controlServerPath = systemFolder;
  Progress();
  if (CopyListedFiles(systemDirectory, m_shippedFolder) != 0) {
    return 4;
  }
  Progress();
  if (CheckCopies(systemDirectory) != 0) {
    return 4;
  }
  Progress();
  RunRegistration(systemDirectory + std::string(kCapicomFile), false);
  Progress();
  RunRegistration(systemDirectory + std::string(kControlFile), false);
  Progress();
  if (!DeleteStaleCopies()) {
    return 8;
  }
  Progress();
  PauseOn9x(100);
  if (CheckCapicom() != 0) {
    return 5;
  }
  Progress();
  PauseOn9x(100);
  if (CheckControl() != 0) {
    return 6;
  }
  Progress();
  return 0;
}

}  // namespace kz4::installtest
