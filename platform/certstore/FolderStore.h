// A named certificate store kept in a folder under StoreRoot(): the user part, which can be
// changed, and the read-only system part. The snapshot of both is read when first used after
// opening; every change is made under the store lock against the index as it is on disk at that
// moment, so two writers, threads or processes, never lose each other's additions. The snapshot
// is read again when next used after each change made through this object; Reload() picks up
// changes made by others. Reading again parses only the files this object has not parsed
// before, so a change costs the same however many entries the store holds. A writer that finds
// its predecessor was killed half-way removes the files that predecessor left. One object is
// not to be used by two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CertStore.h"
#include "OwnFolder.h"

namespace kz4::certstore {

enum class StoreResult {
  Ok,
  AlreadyPresent,   // the certificate or list is there already; nothing was written
  NotFound,         // not in the store
  ReadOnly,         // only in the read-only system part, which cannot be changed
  InvalidArgument,  // null context, a value with a line break
  IoError,          // the store folder, its lock or one of its files could not be written
};

enum class CertProperty { KeyContainer, FriendlyName };

struct StoreIndexEntry;
class StoreLock;

class FolderStore {
 public:
  // "MY", "CA" and "ROOT" in any letter case give that upper-case name; any other name made of
  // letters, digits, '-', '_' and '.' (not starting with '.', at most 128) is kept as it is.
  // Nothing for other names.
  static std::optional<std::string> CanonicalName(std::string_view name);

  // Opens the store of that name under StoreRoot(), making its folder when it is not there. The
  // store root and the store's folder are each opened by descriptor (OwnFolder.h) and must be the
  // user's own, writable by nobody else and no link; every change is made from the folder's
  // descriptor, never through its name again. Null when the name is refused or the folder cannot
  // be made or is refused.
  static std::unique_ptr<FolderStore> Open(std::string_view name);

  ~FolderStore();
  FolderStore(const FolderStore&) = delete;
  FolderStore& operator=(const FolderStore&) = delete;

  const std::string& Name() const { return m_name; }
  const std::filesystem::path& Folder() const { return m_folder; }

  // Certificates and lists of the user part in the order they were added, then those of the
  // system part.
  const CertStore& Snapshot() const;
  void Reload();

  // Tests only: how many certificate and list files all stores of this process have read.
  static uint64_t EntryFilesReadForTests() { return s_entryFilesRead.load(); }

  // True when the certificate is in the system part and not in the user part.
  bool IsReadOnly(const CertContext& cert) const;

  // Null when no certificate of the snapshot has that SHA-1 hash (20 bytes).
  CertContextPtr FindBySha1(std::span<const uint8_t> hash) const;
  // Certificates whose subject (issuer) name has exactly these DER bytes, in snapshot order.
  std::vector<CertContextPtr> FindBySubject(std::span<const uint8_t> nameDer) const;
  std::vector<CertContextPtr> FindByIssuer(std::span<const uint8_t> nameDer) const;

  // Ok when added, AlreadyPresent when either part holds it already; `out` (may be null) is
  // then given the stored certificate.
  StoreResult AddCertificate(const CertContextPtr& cert, CertContextPtr* out);
  StoreResult AddCrl(const CrlContextPtr& crl);
  // ReadOnly when the list is in the system part only.
  StoreResult DeleteCrl(const CrlContext& crl);
  // Removes a certificate of the user part with its properties; ReadOnly for one of the system
  // part, NotFound when the store does not hold it.
  StoreResult DeleteCertificate(const CertContext& cert);

  // An empty value removes the property. The certificate must be in the user part.
  StoreResult SetProperty(const CertContext& cert, CertProperty property, std::string_view value);
  // Nothing when the property is not set.
  std::optional<std::string> GetProperty(const CertContext& cert, CertProperty property) const;

 private:
  FolderStore(std::string name, std::filesystem::path folder, kz4::files::OpenedFolder opened);
  StoreResult AddEntry(const std::vector<uint8_t>& der, bool certificate);
  bool InSystemPart(const std::vector<uint8_t>& der, bool certificate) const;
  StoreResult DeleteEntry(const StoreIndexEntry& entry, const std::vector<uint8_t>& der,
                          bool isCertificate);
  // The snapshot and the user part's hashes, read first when they are not there.
  void EnsureLoaded() const;
  void Load() const;
  // The store lock, after removing what a killed writer left when the last holder was one. Null
  // when the lock cannot be had.
  std::unique_ptr<StoreLock> LockForChange() const;
  // Removes what a killed writer left: temporary files, and entry and property files that the
  // index does not name. Call only with the store lock held.
  void RemoveLeftovers(const std::vector<StoreIndexEntry>& entries) const;

  static std::atomic<uint64_t> s_entryFilesRead;

  std::string m_name;
  std::filesystem::path m_folder;
  // The folder judged at Open; every change goes through its descriptor.
  std::unique_ptr<kz4::files::OpenedFolder> m_opened;
  int FolderFd() const;
  // Null until first used and after each change made through this object.
  mutable std::unique_ptr<CertStore> m_snapshot;
  mutable std::set<std::string> m_userHashes;  // hashes of the user part's entries
  // The user part's files parsed so far, by file name, kept for the entries the index names.
  mutable std::map<std::string, CertContextPtr> m_parsedCertificates;
  mutable std::map<std::string, CrlContextPtr> m_parsedCrls;
  std::vector<CertContextPtr> m_systemCertificates;
  std::vector<CrlContextPtr> m_systemCrls;
};

}  // namespace kz4::certstore
