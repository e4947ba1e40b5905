// The registry entries of an in-process class, as a library's registration entry writes them
// under HKCR: its two program identifiers, its class key with the server path and its type
// library. The menu handler, the certificate-object library and the web controls register this
// way.
#pragma once

#include <string>
#include <string_view>

namespace kz4::registry {

struct ClassDescription {
  std::string_view classId;            // "{...}"
  std::string_view className;          // the default value of the class and program keys
  std::string_view progId;             // with its version ("Name.Class.1")
  std::string_view independentProgId;  // without it; its CurVer names progId
  std::string_view typeLibraryId;      // "{...}"
  std::string_view typeLibraryVersion; // "1.0"
  std::string_view typeLibraryText;
};

// Replaces the class key and writes every entry; the module's path goes into InprocServer32 and
// the type library's win32 entry. Answers the registry's number of the first failure, else 0.
long RegisterClassEntries(const ClassDescription& description, const std::string& modulePath);

// Removes the program identifiers, the class key and the type library's version; the type
// library's key goes when no other version is left in it. Keys already gone are no failure.
long UnregisterClassEntries(const ClassDescription& description);

// Writes a key below HKCR with its default value and, when valueName is not empty, one named
// value.
long WriteClassRootEntry(const std::string& key, const std::string& defaultValue, const std::string& valueName = {},
                         const std::string& value = {});

}  // namespace kz4::registry
