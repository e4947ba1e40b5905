#include "ClassRegistration.h"

#include <filesystem>
#include <vector>

#include "RegistryKey.h"

namespace kz4::registry {
namespace {

std::string Join(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }

// Removes a key with all below it; a key that is not there is no failure.
long RemoveTree(std::string_view key) {
  const long result = DeleteTree(RegistryKey::Root(Hive::ClassesRoot), key);
  return result == kFileNotFound ? kSuccess : result;
}

struct Entry {
  std::string key;
  std::string defaultValue;
  std::string valueName = {};
  std::string value = {};
};

}  // namespace

long WriteClassRootEntry(const std::string& keyName, const std::string& defaultValue, const std::string& valueName,
                         const std::string& value) {
  RegistryKey key;
  long result = CreateKey(RegistryKey::Root(Hive::ClassesRoot), keyName, key);
  if (result == kSuccess) {
    result = SetStringValue(key, "", defaultValue);
  }
  if (result == kSuccess && !valueName.empty()) {
    result = SetStringValue(key, valueName, value);
  }
  return result;
}

long RegisterClassEntries(const ClassDescription& description, const std::string& modulePath) {
  const std::string classKey = Join("CLSID", description.classId);
  const std::string typeLibraryKey = Join("TypeLib", description.typeLibraryId);
  const long removed = RemoveTree(classKey);
  if (removed != kSuccess) {
    return removed;
  }
  const std::string folder = std::filesystem::path(modulePath).parent_path().string();
  const std::string classId(description.classId);
  const std::string className(description.className);
  const std::string progId(description.progId);
  const std::string independentProgId(description.independentProgId);
  const std::string version(description.typeLibraryVersion);
  const std::vector<Entry> entries = {
      {progId, className},
      {Join(progId, "CLSID"), classId},
      {independentProgId, className},
      {Join(independentProgId, "CLSID"), classId},
      {Join(independentProgId, "CurVer"), progId},
      {classKey, className},
      {Join(classKey, "ProgID"), progId},
      {Join(classKey, "VersionIndependentProgID"), independentProgId},
      {Join(classKey, "InprocServer32"), modulePath, "ThreadingModel", "Apartment"},
      {Join(classKey, "TypeLib"), std::string(description.typeLibraryId)},
      {Join(typeLibraryKey, version), std::string(description.typeLibraryText)},
      {Join(typeLibraryKey, version + "\\0\\win32"), modulePath},
      {Join(typeLibraryKey, version + "\\FLAGS"), "0"},
      {Join(typeLibraryKey, version + "\\HELPDIR"), folder},
  };
  for (const Entry& entry : entries) {
    const long result = WriteClassRootEntry(entry.key, entry.defaultValue, entry.valueName, entry.value);
    if (result != kSuccess) {
      return result;
    }
  }
  return kSuccess;
}

long UnregisterClassEntries(const ClassDescription& description) {
  const std::string typeLibraryKey = Join("TypeLib", description.typeLibraryId);
  for (const std::string& key : {std::string(description.progId), std::string(description.independentProgId),
                                 Join("CLSID", description.classId), Join(typeLibraryKey, description.typeLibraryVersion)}) {
    const long result = RemoveTree(key);
    if (result != kSuccess) {
      return result;
    }
  }
  const long result = DeleteKey(RegistryKey::Root(Hive::ClassesRoot), typeLibraryKey);
  return result == kFileNotFound || result == kAccessDenied ? kSuccess : result;
}

}  // namespace kz4::registry
