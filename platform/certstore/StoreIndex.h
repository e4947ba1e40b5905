// The index file of a store folder: which certificates and revocation lists the folder holds,
// in the order they were added. Each entry names its file by the SHA-1 hash of its DER bytes:
// "<HASH>.cer" or "<HASH>.crl".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kz4::certstore {

struct StoreIndexEntry {
  enum class Kind { Certificate, Crl };
  Kind kind = Kind::Certificate;
  std::string hash;  // upper-case SHA-1 hex of the DER bytes

  std::string FileName() const { return hash + (kind == Kind::Certificate ? ".cer" : ".crl"); }
  bool operator==(const StoreIndexEntry&) const = default;
};

class StoreIndex {
 public:
  // The entries of the index of the folder open as `folderFd` (`folder` names it), read from
  // that descriptor; empty when there is no index yet. Lines that are not entries are skipped.
  static std::vector<StoreIndexEntry> Read(int folderFd, const std::filesystem::path& folder);
  // Replaces the index of the folder open as `folderFd`; call only with the store lock held.
  static bool Write(int folderFd, const std::vector<StoreIndexEntry>& entries);
};

}  // namespace kz4::certstore
