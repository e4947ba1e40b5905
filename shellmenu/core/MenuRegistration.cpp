#include "MenuRegistration.h"

#include <filesystem>
#include <vector>

#include "RegistryKey.h"

namespace {

namespace reg = kz4::registry;

constexpr std::string_view kClassName = "KorvandelContextMenu Class";
constexpr std::string_view kProgId = "KorvandelMenu.CopyPathContextMenu.1";
constexpr std::string_view kIndependentProgId = "KorvandelMenu.CopyPathContextMenu";
constexpr std::string_view kTypeLibraryText = "KorvandelContextMenu 1.0 Type Library";
constexpr std::string_view kHandlerParents[] = {"*\\shellex\\ContextMenuHandlers\\",
                                                "directory\\shellex\\ContextMenuHandlers\\",
                                                "drive\\shellex\\ContextMenuHandlers\\"};
constexpr std::string_view kHandlerName = "Korvandel";

std::string Join(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }
std::string ClassKey() { return Join("CLSID", kMenuClassId); }
std::string TypeLibraryKey() { return Join("TypeLib", kMenuTypeLibraryId); }

// One key below HKCR with its default value and, optionally, one named value.
struct Entry {
  std::string key;
  std::string defaultValue;
  std::string valueName = {};
  std::string value = {};
};

long WriteEntry(const Entry& entry) {
  reg::RegistryKey key;
  long result = reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), entry.key, key);
  if (result == reg::kSuccess) {
    result = reg::SetStringValue(key, "", entry.defaultValue);
  }
  if (result == reg::kSuccess && !entry.valueName.empty()) {
    result = reg::SetStringValue(key, entry.valueName, entry.value);
  }
  return result;
}

// Removes a key with all below it; a key that is not there is no failure.
long RemoveTree(std::string_view key) {
  const long result = reg::DeleteTree(reg::RegistryKey::Root(reg::Hive::ClassesRoot), key);
  return result == reg::kFileNotFound ? reg::kSuccess : result;
}

// The class, its program identifiers and its type library.
long RegisterClass(const std::string& modulePath) {
  const long removed = RemoveTree(ClassKey());
  if (removed != reg::kSuccess) {
    return removed;
  }
  const std::string folder = std::filesystem::path(modulePath).parent_path().string();
  const std::string classId(kMenuClassId);
  const std::vector<Entry> entries = {
      {std::string(kProgId), std::string(kClassName)},
      {Join(kProgId, "CLSID"), classId},
      {std::string(kIndependentProgId), std::string(kClassName)},
      {Join(kIndependentProgId, "CLSID"), classId},
      {Join(kIndependentProgId, "CurVer"), std::string(kProgId)},
      {ClassKey(), std::string(kClassName)},
      {Join(ClassKey(), "ProgID"), std::string(kProgId)},
      {Join(ClassKey(), "VersionIndependentProgID"), std::string(kIndependentProgId)},
      {Join(ClassKey(), "InprocServer32"), modulePath, "ThreadingModel", "Apartment"},
      {Join(ClassKey(), "TypeLib"), std::string(kMenuTypeLibraryId)},
      {Join(TypeLibraryKey(), "1.0"), std::string(kTypeLibraryText)},
      {Join(TypeLibraryKey(), "1.0\\0\\win32"), modulePath},
      {Join(TypeLibraryKey(), "1.0\\FLAGS"), "0"},
      {Join(TypeLibraryKey(), "1.0\\HELPDIR"), folder},
  };
  for (const Entry& entry : entries) {
    const long result = WriteEntry(entry);
    if (result != reg::kSuccess) {
      return result;
    }
  }
  return reg::kSuccess;
}

long UnregisterClass() {
  for (const std::string& key : {std::string(kProgId), std::string(kIndependentProgId), ClassKey(),
                                 Join(TypeLibraryKey(), "1.0")}) {
    const long result = RemoveTree(key);
    if (result != reg::kSuccess) {
      return result;
    }
  }
  // The type library's key goes when no other version is left in it.
  const long result = reg::DeleteKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), TypeLibraryKey());
  return result == reg::kFileNotFound || result == reg::kAccessDenied ? reg::kSuccess : result;
}

}  // namespace

HRESULT RegisterMenuHandler(const std::string& modulePath) {
  const long registered = RegisterClass(modulePath);
  if (registered != reg::kSuccess) {
    return HResultFromError(registered);
  }
  long result = reg::kSuccess;
  for (std::string_view parent : kHandlerParents) {
    result = WriteEntry({std::string(parent) + std::string(kHandlerName) + "\\", std::string(kMenuClassId)});
  }
  return static_cast<HRESULT>(result);
}

HRESULT UnregisterMenuHandler() {
  const long unregistered = UnregisterClass();
  if (unregistered != reg::kSuccess) {
    return HResultFromError(unregistered);
  }
  long result = reg::kSuccess;
  for (std::string_view parent : kHandlerParents) {
    reg::RegistryKey key;
    if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), parent, reg::Access::ReadWrite, key) !=
        reg::kSuccess) {
      continue;
    }
    // Only our own subkey: the parent's default value belongs to whoever set it.
    result = reg::DeleteKey(key, kHandlerName);
    if (result != reg::kSuccess && result != reg::kFileNotFound) {
      return static_cast<HRESULT>(result);
    }
  }
  return static_cast<HRESULT>(result);
}

bool IsMenuHandlerRegistered() {
  reg::RegistryKey key;
  if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), std::string(kHandlerParents[0]) + std::string(kHandlerName),
                   reg::Access::Read, key) != reg::kSuccess) {
    return false;
  }
  std::vector<uint8_t> data(kMenuClassId.size() + 1);
  size_t size = 0;
  return reg::QueryValue(key, "", nullptr, data, size) == reg::kSuccess &&
         std::string_view(reinterpret_cast<const char*>(data.data()), size) == std::string(kMenuClassId) + '\0';
}
