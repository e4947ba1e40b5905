/*
 * Writes, removes and checks the registry entries that make the menu handler known. Registration
 * and removal use the same class description and the same list of parent keys, so what one writes
 * the other finds again. In both, the class entries come first, and a failure there ends the call
 * before a handler key is touched. The check reads just the first parent's handler key.
 */
#include "MenuRegistration.h"

#include <vector>

#include "ClassRegistration.h"
#include "RegistryKey.h"

namespace {

namespace reg = kz4::registry;

constexpr std::string_view kClassName = "KorvandelContextMenu Class";
constexpr std::string_view kProgId = "KorvandelMenu.CopyPathContextMenu.1";
constexpr std::string_view kIndependentProgId = "KorvandelMenu.CopyPathContextMenu";
constexpr std::string_view kTypeLibraryText = "KorvandelContextMenu 1.0 Type Library";
// The trailing backslash lets the handler name be appended directly. The entry for files must stay
// first, as IsMenuHandlerRegistered reads index 0.
constexpr std::string_view kHandlerParents[] = {"*\\shellex\\ContextMenuHandlers\\",
                                                "directory\\shellex\\ContextMenuHandlers\\",
                                                "drive\\shellex\\ContextMenuHandlers\\"};
constexpr std::string_view kHandlerName = "Korvandel";

constexpr reg::ClassDescription kMenuClass = {kMenuClassId,     kClassName,          kProgId, kIndependentProgId,
                                              kMenuTypeLibraryId, "1.0", kTypeLibraryText};

}  // namespace

HRESULT RegisterMenuHandler(const std::string& modulePath) {
  const long registered = reg::RegisterClassEntries(kMenuClass, modulePath);
  if (registered != reg::kSuccess) {
    // Error 5, for example, becomes 0x80070005.
    return HResultFromError(registered);
  }
  long result = reg::kSuccess;
  for (std::string_view parent : kHandlerParents) {
    result = reg::WriteClassRootEntry(std::string(parent) + std::string(kHandlerName) + "\\", std::string(kMenuClassId));
  }
  return static_cast<HRESULT>(result);
}

HRESULT UnregisterMenuHandler() {
  const long unregistered = reg::UnregisterClassEntries(kMenuClass);
  if (unregistered != reg::kSuccess) {
    return HResultFromError(unregistered);
  }
  long result = reg::kSuccess;
  for (std::string_view parent : kHandlerParents) {
    reg::RegistryKey key;
    if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), parent, reg::Access::ReadWrite, key) !=
        reg::kSuccess) {
      // A parent that cannot be opened is skipped, and result keeps the number of the deletion
      // before it.
      continue;
    }
    // Only our own subkey: the parent's default value belongs to whoever set it.
    result = reg::DeleteKey(key, kHandlerName);
    // A subkey that is already gone does not stop the loop, so the remaining parents are still
    // cleared.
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
  // 38 characters of identifier plus the terminating zero: the stored size must count that zero,
  // as the comparison below includes it.
  std::vector<uint8_t> data(kMenuClassId.size() + 1);
  size_t size = 0;
  return reg::QueryValue(key, "", nullptr, data, size) == reg::kSuccess &&
         std::string_view(reinterpret_cast<const char*>(data.data()), size) == std::string(kMenuClassId) + '\0';
}
