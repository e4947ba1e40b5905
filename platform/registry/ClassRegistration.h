// The registry entries of an in-process class, as a library's registration entry writes them
// under HKCR: its two program identifiers, its class key with the server path and its type
// library. The menu handler, the certificate-object library and the web controls register this
// way, and the installation checker looks for and removes exactly these entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kz4::registry {

// What a scriptable control adds to its class key: the "Control" mark, its toolbox picture
// (the module's path and ", 1"), its drawing status ("MiscStatus" "0" with the subkey "1"),
// an empty "AppID" value and its "Version". A class that is no control leaves these empty.
struct ControlEntries {
  std::string_view miscStatus;  // the data of MiscStatus\1; empty: no control entries
  std::string_view version;     // the data of the class key's Version
};

struct ClassDescription {
  std::string_view classId;            // "{...}"
  std::string_view className;          // the default value of the class and program keys
  std::string_view progId;             // with its version ("Name.Class.1")
  std::string_view independentProgId;  // without it; its CurVer names progId
  std::string_view typeLibraryId;      // "{...}"
  std::string_view typeLibraryVersion; // "1.0"
  std::string_view typeLibraryText;
  // The class's server threading model, as InprocServer32's ThreadingModel value.
  std::string_view threadingModel = "Apartment";
  // The class's dual interface, which its type library describes: "Interface\{...}" with the
  // interface's name and its type library. Empty: none is registered.
  std::string_view interfaceId = {};
  std::string_view interfaceName = {};
  ControlEntries control = {};
};

// Replaces the class key and writes every entry; the module's path goes into InprocServer32 and
// the type library's win32 entry. Answers the registry's number of the first failure, else 0.
long RegisterClassEntries(const ClassDescription& description, const std::string& modulePath);

// Removes every key of ClassEntryKeys; the type library's key goes when no other version is
// left in it. Keys already gone are no failure.
long UnregisterClassEntries(const ClassDescription& description);

// The keys below HKCR that RegisterClassEntries writes, each removed whole with what is below
// it: the program identifiers, the class key, the interface and the type library's version.
std::vector<std::string> ClassEntryKeys(const ClassDescription& description);

// True while any key of ClassEntryKeys is there, or the type library's key is left without a
// version in it.
bool ClassEntriesLeft(const ClassDescription& description);

// Writes a key below HKCR with its default value and, when valueName is not empty, one named
// value.
long WriteClassRootEntry(const std::string& key, const std::string& defaultValue, const std::string& valueName = {},
                         const std::string& value = {});

}  // namespace kz4::registry
