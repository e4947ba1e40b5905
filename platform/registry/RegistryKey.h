// The file-based registry: a key is a folder, its values one small file kept in the order the
// values were first written. Three hives: HKLM and HKCR under /etc/korvandel/registry (written
// by root, the installer), HKCU under the user's XDG configuration folder (for a process acting
// as root only when nobody but root can have written it, see OwnerOnlyPath.h); KZ4_REGISTRY_DIR
// moves all three under one root (tests). Names of keys and values compare without regard to the case
// of A to Z; subkeys enumerate in that order, values in the order they were first written.
// Every call answers one of the numbers in RegistryCodes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "RegistryCodes.h"

namespace kz4::registry {

enum class Hive { LocalMachine, ClassesRoot, CurrentUser };
enum class Access { Read, ReadWrite };

// An open key: where it lives and what its opener may do with it. Closing is letting it go.
class RegistryKey {
 public:
  RegistryKey() = default;
  // The hive's root key. Whether a write succeeds there is decided by the folder's permissions.
  static RegistryKey Root(Hive hive);

  bool IsOpen() const { return m_open; }
  bool MayWrite() const { return m_access == Access::ReadWrite; }
  const std::filesystem::path& Folder() const { return m_folder; }
  void Close() { *this = RegistryKey(); }

 private:
  friend struct KeyAccess;
  std::filesystem::path m_folder;
  Access m_access = Access::Read;
  bool m_open = false;
};

// The folder of a hive as the environment names it now, KZ4_REGISTRY_DIR made absolute and normal
// (empty when HKCU has no home, or when the process acts as root and another user may have written
// the HKCU folder).
std::filesystem::path HiveFolder(Hive hive);

// Why a process acting as root does not trust the hive's folder, naming the folder on its way
// that is refused and the reason ("/srv/run is a symbolic link"), for a message after a call
// answered kAccessDenied; empty when the walk to it passes, and for any other user.
std::string HiveRefusal(Hive hive);

// Opens an existing subkey (names separated by "\", a trailing "\" ignored; an empty name opens
// the parent again). Opening for writing fails with kAccessDenied when the caller may not write
// the key's folder; a missing key is kFileNotFound.
long OpenKey(const RegistryKey& parent, std::string_view subkey, Access access, RegistryKey& out);

// Opens the subkey for reading and writing, creating it and the keys above it when missing.
long CreateKey(const RegistryKey& parent, std::string_view subkey, RegistryKey& out);

// The value at the index, in the order values were first written. The name is written with a
// terminating zero into `name` and its length (without the zero) into nameLength; the data is
// written into `data` and its size into dataSize. When either buffer is too small nothing is
// written, the answer is kMoreData and nameLength and dataSize give what is needed (the name
// needs nameLength + 1). Past the last value: kNoMoreItems.
long EnumValue(const RegistryKey& key, uint32_t index, std::span<char> name, size_t& nameLength,
               uint32_t* type, std::span<uint8_t> data, size_t& dataSize);

// The subkey name at the index, as EnumValue gives a value's name.
long EnumKey(const RegistryKey& key, uint32_t index, std::span<char> name, size_t& nameLength);

// The named value ("" is the key's default value); buffer rules as EnumValue's data.
long QueryValue(const RegistryKey& key, std::string_view name, uint32_t* type, std::span<uint8_t> data,
                size_t& dataSize);

// Writes the value: a value of that name keeps its place, a new one goes last.
long SetValue(const RegistryKey& key, std::string_view name, uint32_t type, std::span<const uint8_t> data);
// A text value: the UTF-8 bytes and a terminating zero.
long SetStringValue(const RegistryKey& key, std::string_view name, std::string_view text);

long DeleteValue(const RegistryKey& key, std::string_view name);

// Deletes a subkey that has no subkeys of its own (one that has answers kAccessDenied).
long DeleteKey(const RegistryKey& parent, std::string_view subkey);

// Deletes a subkey with everything below it.
long DeleteTree(const RegistryKey& parent, std::string_view subkey);

}  // namespace kz4::registry
