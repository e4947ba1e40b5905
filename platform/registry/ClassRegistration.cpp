/*
 * Turns the description of a class into keys and values below the classes root, and writes,
 * removes or looks for them. Registration deletes the old class key, has one function build the
 * full list of entries and writes them in that order. Removal and the check for leftovers work
 * from a shorter list with only the topmost key of each written subtree, so the two lists must
 * cover the same ground. The first failing registry call ends registration or removal, and the
 * steps done before it are not undone.
 */
#include "ClassRegistration.h"

#include <filesystem>
#include <optional>

#include "RegistryKey.h"

namespace kz4::registry {
namespace {

std::string Join(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }

RegistryKey ClassesRoot() { return RegistryKey::Root(Hive::ClassesRoot); }

// Removes a key with all below it; a key that is not there is no failure.
long RemoveTree(std::string_view key) {
  const long result = DeleteTree(ClassesRoot(), key);
  // This lets a first registration, which finds no old class key, and a repeated removal succeed.
  return result == kFileNotFound ? kSuccess : result;
}

bool KeyThere(std::string_view keyName) {
  RegistryKey key;
  return OpenKey(ClassesRoot(), keyName, Access::Read, key) == kSuccess;
}

// One key below HKCR; its default value (a key such as "Control" has none) and one named value
// are written when given.
struct Entry {
  std::string key;
  // nullopt leaves the default value unwritten, while an empty string is written as an empty
  // value.
  std::optional<std::string> defaultValue;
  std::string valueName = {};
  std::string value = {};
};

// After a failure the later steps are skipped, so the answer is the first error.
long WriteEntry(const Entry& entry) {
  RegistryKey key;
  long result = CreateKey(ClassesRoot(), entry.key, key);
  if (result == kSuccess && entry.defaultValue) {
    result = SetStringValue(key, "", *entry.defaultValue);
  }
  if (result == kSuccess && !entry.valueName.empty()) {
    result = SetStringValue(key, entry.valueName, entry.value);
  }
  return result;
}

std::string ClassKey(const ClassDescription& d) { return Join("CLSID", d.classId); }
std::string TypeLibraryKey(const ClassDescription& d) { return Join("TypeLib", d.typeLibraryId); }
std::string InterfaceKey(const ClassDescription& d) { return Join("Interface", d.interfaceId); }

std::vector<Entry> Entries(const ClassDescription& d, const std::string& modulePath) {
  const std::string classKey = ClassKey(d);
  const std::string typeLibraryKey = TypeLibraryKey(d);
  const std::string classId(d.classId);
  const std::string className(d.className);
  const std::string progId(d.progId);
  const std::string independentProgId(d.independentProgId);
  const std::string typeLibraryId(d.typeLibraryId);
  const std::string version(d.typeLibraryVersion);
  // The miscStatus text alone decides whether the class is a control; without it control.version
  // goes unused.
  const bool control = !d.control.miscStatus.empty();
  // For a class that is no control, the class key's valueName is empty here, so WriteEntry sets
  // its default value and adds no AppID.
  std::vector<Entry> entries = {
      {progId, className},
      {Join(progId, "CLSID"), classId},
      {independentProgId, className},
      {Join(independentProgId, "CLSID"), classId},
      {Join(independentProgId, "CurVer"), progId},
      {classKey, className, control ? "AppID" : "", ""},
      {Join(classKey, "ProgID"), progId},
      {Join(classKey, "VersionIndependentProgID"), independentProgId},
      {Join(classKey, "InprocServer32"), modulePath, "ThreadingModel", std::string(d.threadingModel)},
  };
  if (control) {
    entries.push_back({Join(classKey, "Control"), std::nullopt});
    entries.push_back({Join(classKey, "ToolboxBitmap32"), modulePath + ", 1"});
    entries.push_back({Join(classKey, "MiscStatus"), "0"});
    entries.push_back({Join(classKey, "MiscStatus\\1"), std::string(d.control.miscStatus)});
  }
  entries.push_back({Join(classKey, "TypeLib"), typeLibraryId});
  if (control) {
    entries.push_back({Join(classKey, "Version"), std::string(d.control.version)});
  }
  if (!d.interfaceId.empty()) {
    entries.push_back({InterfaceKey(d), std::string(d.interfaceName)});
    entries.push_back({Join(InterfaceKey(d), "TypeLib"), typeLibraryId, "Version", version});
  }
  entries.push_back({Join(typeLibraryKey, version), std::string(d.typeLibraryText)});
  // With version "1.0" the key is TypeLib\{...}\1.0\0\win32.
  entries.push_back({Join(typeLibraryKey, version + "\\0\\win32"), modulePath});
  entries.push_back({Join(typeLibraryKey, version + "\\FLAGS"), "0"});
  entries.push_back({Join(typeLibraryKey, version + "\\HELPDIR"),
                     std::filesystem::path(modulePath).parent_path().string()});
  return entries;
}

// True when the type library's key is there with no version left in it.
bool EmptyTypeLibraryKeyLeft(const ClassDescription& d) {
  RegistryKey key;
  if (OpenKey(ClassesRoot(), TypeLibraryKey(d), Access::Read, key) != kSuccess) {
    return false;
  }
  char name[256];
  size_t length = sizeof name;
  // Index 0 asks for the first subkey, so kNoMoreItems means there is none; a subkey found or
  // another error answers false.
  return EnumKey(key, 0, name, length) == kNoMoreItems;
}

}  // namespace

// The default value is given in every call here, so an empty one is written too, unlike an Entry
// with nullopt.
long WriteClassRootEntry(const std::string& keyName, const std::string& defaultValue, const std::string& valueName,
                         const std::string& value) {
  return WriteEntry({keyName, defaultValue, valueName, value});
}

// A new topmost key in Entries needs its line here too, or removal and ClassEntriesLeft miss it.
// The type library is listed by version, so that its other versions stay.
std::vector<std::string> ClassEntryKeys(const ClassDescription& d) {
  std::vector<std::string> keys = {std::string(d.progId), std::string(d.independentProgId), ClassKey(d)};
  // With an empty id the name would be "Interface\", which SplitKeyPath reads as the Interface key
  // itself, the parent of all interfaces.
  if (!d.interfaceId.empty()) {
    keys.push_back(InterfaceKey(d));
  }
  keys.push_back(Join(TypeLibraryKey(d), d.typeLibraryVersion));
  return keys;
}

long RegisterClassEntries(const ClassDescription& description, const std::string& modulePath) {
  // Subkeys of an earlier registration, such as Control for a class that is no control any more,
  // would otherwise stay. The other keys are written over in place.
  const long removed = RemoveTree(ClassKey(description));
  if (removed != kSuccess) {
    return removed;
  }
  for (const Entry& entry : Entries(description, modulePath)) {
    const long result = WriteEntry(entry);
    if (result != kSuccess) {
      return result;
    }
  }
  return kSuccess;
}

long UnregisterClassEntries(const ClassDescription& description) {
  for (const std::string& key : ClassEntryKeys(description)) {
    const long result = RemoveTree(key);
    if (result != kSuccess) {
      return result;
    }
  }
  // Another version of the type library keeps its key (DeleteKey refuses a key with subkeys).
  const long result = DeleteKey(ClassesRoot(), TypeLibraryKey(description));
  return result == kFileNotFound || result == kAccessDenied ? kSuccess : result;
}

bool ClassEntriesLeft(const ClassDescription& description) {
  for (const std::string& key : ClassEntryKeys(description)) {
    if (KeyThere(key)) {
      return true;
    }
  }
  // A type library key that still holds another version does not count as left.
  return EmptyTypeLibraryKeyLeft(description);
}

}  // namespace kz4::registry
