// Test helper: the keys of a hive that hold at least one value, by their full path below the
// hive's root, so a test can tell what a registration wrote and what its removal left.
#pragma once

#include <set>
#include <string>

#include "RegistryKey.h"

namespace kz4::registry::walk {

inline void CollectKeysWithValues(const RegistryKey& key, const std::string& path, std::set<std::string>& keys) {
  char name[512];
  size_t nameLength = sizeof name;
  size_t dataSize = 0;
  const long first = EnumValue(key, 0, name, nameLength, nullptr, {}, dataSize);
  if (first == kSuccess || first == kMoreData) {
    keys.insert(path);
  }
  for (uint32_t index = 0;; ++index) {
    size_t length = sizeof name;
    if (EnumKey(key, index, name, length) != kSuccess) {
      return;
    }
    const std::string child(name, length);
    RegistryKey sub;
    if (OpenKey(key, child, Access::Read, sub) == kSuccess) {
      CollectKeysWithValues(sub, path.empty() ? child : path + "\\" + child, keys);
    }
  }
}

inline std::set<std::string> KeysWithValues(Hive hive) {
  std::set<std::string> keys;
  CollectKeysWithValues(RegistryKey::Root(hive), "", keys);
  return keys;
}

}  // namespace kz4::registry::walk
