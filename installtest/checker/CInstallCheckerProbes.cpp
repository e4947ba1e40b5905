// The checker's registry probes: the registration of the certificate-object library under the
// ProgID "CAPICOM.Store" and of the web control under its class id, and the values they hold.
#include <optional>
#include <vector>

#include "CInstallChecker.h"
#include "ClassRegistration.h"
#include "InstallEnvironment.h"
#include "RegistryKey.h"

namespace kz4::installtest {
namespace {

namespace reg = kz4::registry;

constexpr std::string_view kCapicomProgId = certobjects::kStoreClass.independentProgId;
constexpr std::string_view kCapicomCurrentVersion = certobjects::kStoreClass.progId;
constexpr std::string_view kControlProgId = activex::kXadesControlClass.independentProgId;
constexpr std::string_view kStoreClassName = certobjects::kStoreClass.className;

std::string ControlClassKey() { return "CLSID\\" + std::string(kControlClassId); }
std::string CapicomClassKey() { return "CLSID\\" + std::string(kCapicomClassId); }

// Every failure of the open becomes nullopt, so callers can't tell a missing key from one that
// refuses the requested access.
std::optional<reg::RegistryKey> Open(std::string_view path, reg::Access access) {
  reg::RegistryKey key;
  if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), path, access, key) != reg::kSuccess) {
    return std::nullopt;
  }
  return key;
}

// The data of the key's first value as text, read into a buffer that starts at `firstSize`
// bytes and is doubled while the registry reports more data, up to `largestSize`.
std::optional<std::string> FirstValue(const reg::RegistryKey& key, size_t firstSize, size_t largestSize) {
  // With 64 and 1024 the sizes tried are 64, 128, 256, 512 and 1024; with 64 and 64 there is one
  // try, and longer data gives nullopt. firstSize must be above zero, since doubling zero would
  // never end the loop.
  for (size_t size = firstSize; size <= largestSize; size *= 2) {
    std::vector<uint8_t> data(size);
    char name[256];
    // Both lengths are set anew on each pass, so a retry starts with the full capacities.
    size_t nameLength = sizeof name;
    size_t dataSize = data.size();
    const long result = reg::EnumValue(key, 0, name, nameLength, nullptr, data, dataSize);
    if (result == reg::kMoreData) {
      continue;
    }
    if (result != reg::kSuccess) {
      return std::nullopt;
    }
    // The data may carry a terminating zero, which would make comparisons with the expected names
    // fail: the four bytes "abc\0" become "abc".
    std::string text(reinterpret_cast<const char*>(data.data()), dataSize);
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) {
      text.resize(zero);
    }
    return text;
  }
  return std::nullopt;
}

// A missing key, an unreadable value and an empty value all come back as an empty string.
std::string FirstValueOf(std::string_view path, reg::Access access, size_t firstSize, size_t largestSize) {
  const std::optional<reg::RegistryKey> key = Open(path, access);
  if (!key) {
    return {};
  }
  return FirstValue(*key, firstSize, largestSize).value_or(std::string());
}

}  // namespace

// Builds a bit mask with one hexadecimal digit per key: the lowest for the ProgID key, the next
// for CLSID, the third for CurVer. In each digit 1 means the key did not open, 2 that its value
// was not read, 4 that the value differs. Only an unread CurVer stops the check before the library
// is loaded; a missing CLSID key with a good CurVer still loads it and returns 0x10 without
// setting an error.
int CInstallChecker::CheckCapicom() {
  int result = 0;
  if (const std::optional<reg::RegistryKey> store = Open(kCapicomProgId, reg::Access::Read)) {
    const std::optional<std::string> name = FirstValue(*store, 64, 64);
    if (!name) {
      result |= 0x2;
    } else if (*name != kStoreClassName) {
      result |= 0x4;
    }
  } else {
    result |= 0x1;
  }
  const std::string classPath = std::string(kCapicomProgId) + "\\CLSID";
  // Asks for write access as well, so a key that can be read but not opened for writing counts as
  // 0x10 too.
  if (const std::optional<reg::RegistryKey> classKey = Open(classPath, reg::Access::ReadWrite)) {
    const std::optional<std::string> id = FirstValue(*classKey, 64, 64);
    if (!id) {
      result |= 0x20;
    } else if (*id != kCapicomClassId) {
      result |= 0x40;
    }
  } else {
    result |= 0x10;
  }
  bool versionRead = false;
  const std::string versionPath = std::string(kCapicomProgId) + "\\CurVer";
  if (const std::optional<reg::RegistryKey> versionKey = Open(versionPath, reg::Access::ReadWrite)) {
    const std::optional<std::string> version = FirstValue(*versionKey, 64, 64);
    if (!version) {
      result |= 0x200;
    } else {
      // Set before the comparison: a differing version adds 0x400 but does not keep the library
      // from being loaded.
      versionRead = true;
      if (*version != kCapicomCurrentVersion) {
        result |= 0x400;
      }
    }
  } else {
    result |= 0x100;
  }
  if (!versionRead) {
    SetError("Biblioteka capicom.dll zainstalowana niepoprawnie.", 16, result);
    return result;
  }
  PauseOn9x(100);
  if (!LibraryLoadsByName(kCapicomName)) {
    SetError("Błąd ładowania biblioteki capicom.dll", 16, -1);
    // Replaces the bits gathered so far. As -1 has every bit set, a caller must compare with it
    // before testing single bits.
    return -1;
  }
  return result;
}

// Uses the digits of CheckCapicom for two keys: the class key gives 0x1, its
// VersionIndependentProgID subkey 0x10, 0x20 or 0x40. If neither opens, the result is 0x11 and no
// load is tried.
int CInstallChecker::CheckControl() {
  const int classMissing = Open(ControlClassKey(), reg::Access::Read) ? 0 : 0x1;
  int result = classMissing;
  bool progIdRead = false;
  if (const std::optional<reg::RegistryKey> progIdKey =
          Open(ControlClassKey() + "\\VersionIndependentProgID", reg::Access::Read)) {
    const std::optional<std::string> progId = FirstValue(*progIdKey, 64, 64);
    if (!progId) {
      result |= 0x20;
    } else {
      progIdRead = true;
      if (*progId != kControlProgId) {
        result |= 0x40;
      }
    }
  } else {
    result |= 0x10;
  }
  if (!progIdRead) {
    SetError("Biblioteka KZ4Activex.dll zainstalowana niepoprawnie.", 15, result);
    return result;
  }
  PauseOn9x(100);
  if (!LibraryLoadsByName(kControlName)) {
    SetError("Błąd ładowania biblioteki KZ4Activex.dll", 15, -1);
    return -1;
  }
  return result;
}

std::string CInstallChecker::ReadControlVersion() const {
  return FirstValueOf(ControlClassKey() + "\\Version", reg::Access::Read, 64, 64);
}

// Server paths may outgrow 64 bytes, hence the growing buffer; one that needs more than 1024 reads
// as empty.
std::string CInstallChecker::ReadControlServerPath() const {
  return FirstValueOf(ControlClassKey() + "\\InprocServer32", reg::Access::ReadWrite, 64, 1024);
}

std::string CInstallChecker::ReadCapicomServerPath() const {
  return FirstValueOf(CapicomClassKey() + "\\InprocServer32", reg::Access::ReadWrite, 64, 1024);
}

// Finds the version by its server: each subkey of the type library is a version name, and the one
// whose "\0\win32" value equals the given path exactly, case included, is returned. For a subkey
// "2.1" the value read is that of "2.1\0\win32". Without a match the result is empty.
std::string CInstallChecker::ReadCapicomVersion(const std::string& capicomServerPath) const {
  const std::string libraryPath = "TypeLib\\" + std::string(kCapicomTypeLibrary);
  const std::optional<reg::RegistryKey> library = Open(libraryPath, reg::Access::Read);
  if (!library) {
    return {};
  }
  // The loop has no count of its own; it ends at a match or at the first index EnumKey does not
  // deliver.
  for (uint32_t index = 0;; ++index) {
    char name[256];
    size_t nameLength = sizeof name;
    if (reg::EnumKey(*library, index, name, nameLength) != reg::kSuccess) {
      return {};
    }
    const std::string version(name, nameLength);
    const std::string server = FirstValueOf(libraryPath + "\\" + version + "\\0\\win32", reg::Access::Read, 64, 1024);
    // An unreadable entry and an unread server path are both empty and would otherwise match each
    // other.
    if (!server.empty() && server == capicomServerPath) {
      return version;
    }
  }
}

// Returns nothing, so CapicomRegistrationLeft has to be asked afterwards whether entries remain.
void CInstallChecker::RemoveCapicomKeys() const { reg::UnregisterClassEntries(certobjects::kStoreClass); }

void CInstallChecker::RemoveControlKeys() const {
  for (const reg::ClassDescription* control : activex::kControlClasses) {
    reg::UnregisterClassEntries(*control);
  }
}

bool CInstallChecker::CapicomRegistrationLeft() const { return reg::ClassEntriesLeft(certobjects::kStoreClass); }

// Walks the same list as RemoveControlKeys, so that whatever class is removed there is also looked
// for here; the first class with entries left decides.
bool CInstallChecker::ControlRegistrationLeft() const {
  for (const reg::ClassDescription* control : activex::kControlClasses) {
    if (reg::ClassEntriesLeft(*control)) {
      return true;
    }
  }
  return false;
}

}  // namespace kz4::installtest
