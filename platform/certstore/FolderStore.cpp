/*
 * Keeps certificates and revocation lists as one file each in a folder, where an index decides
 * which files count and in what order. Reads go through a snapshot that Load builds from the
 * index, the files parsed earlier and the system entries taken in at construction. Adding and
 * deleting take the store lock, read the index afresh, change it and the files in an order that
 * suits readers without the lock, then drop the snapshot. Properties lie beside the certificates
 * in text files and bypass the snapshot, so setting one leaves it in place.
 */
#include "FolderStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "AsciiCase.h"
#include "ChangedFileCache.h"
#include "FolderTree.h"
#include "HexText.h"
#include "OpenSslOutput.h"
#include "OwnFolder.h"
#include "StoreFiles.h"
#include "StoreIndex.h"
#include "StoreLocations.h"
#include "StoreLock.h"
#include "SystemPart.h"

namespace kz4::certstore {

namespace {

constexpr mode_t kFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
// Store folders may be read by others (certificates are public) and written by their owner only.
constexpr mode_t kFolderMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;

using Kind = StoreIndexEntry::Kind;

// These strings are the keys written to disk, so changing one orphans the values already stored.
// Any property other than KeyContainer gets the second key; a new enum member needs its own
// branch.
const char* PropertyKey(CertProperty property) {
  return property == CertProperty::KeyContainer ? "KeyContainer" : "FriendlyName";
}

using Properties = std::map<std::string, std::string>;

// Splits each line at its first '=', so "FriendlyName=a=b" gives the value "a=b". Lines without
// '=' are skipped and a repeated key keeps its last value. Unknown keys stay in the map and so
// survive a rewrite by SetProperty.
Properties ParseProperties(const std::vector<uint8_t>& bytes) {
  Properties properties;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      properties[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return properties;
}

// The file `name` of the store folder open as `folderFd` (`folder` names it), read again only
// when it changed since it was last read, by any store object.
Properties ReadProperties(int folderFd, const std::filesystem::path& folder, const std::string& name) {
  static kz4::settings::ChangedFileCache<Properties> cache;
  const auto properties = cache.GetAt(folderFd, name.c_str(), (folder / name).string(), &ParseProperties);
  // A file that cannot be read gives an empty map, the usual case for a certificate with no
  // property set yet.
  return properties ? *properties : Properties();
}

// The context of an entry file as parsed by any store object of this process, parsed again only
// when the file changed; `parsed` counts the files really read. Nothing when it cannot be read.
template <typename Context>
std::optional<std::shared_ptr<const Context>> ParsedEntry(int folderFd, const std::filesystem::path& folder,
                                                          const std::string& name, std::atomic<uint64_t>& parsed) {
  // Being static in a template, this is one cache per context type, so certificates and lists are
  // kept apart.
  static kz4::settings::ChangedFileCache<std::shared_ptr<const Context>> cache;
  const auto context = cache.GetAt(folderFd, name.c_str(), (folder / name).string(),
                                   [&parsed](const std::vector<uint8_t>& bytes) {
    // Counted inside the parse callback, so an entry answered from the cache does not raise the
    // number.
    ++parsed;
    return Context::FromDer(bytes);
  });
  if (!context) {
    return std::nullopt;
  }
  return *context;
}

// Writes one line per pair in key order. Values must hold no line break, which SetProperty
// ensures: "a\nKeyContainer=b" would be read back as two properties. An empty map leaves an empty
// file, not a missing one.
bool WriteProperties(int folderFd, const std::string& name,
                     const std::map<std::string, std::string>& properties) {
  std::string text;
  for (const auto& [key, value] : properties) {
    text += key + "=" + value + "\n";
  }
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  return ReplaceFileAt(folderFd, name, {data, text.size()}, kFileMode);
}

// The names of the regular files of the folder open as `folderFd`, looked at without following
// a link.
std::vector<std::string> RegularFileNames(int folderFd) {
  std::vector<std::string> names = kz4::files::FolderEntryNames(folderFd);
  std::erase_if(names, [folderFd](const std::string& name) {
    struct stat status {};
    // A name that vanished since the listing fails here and is dropped too; the mode is looked at
    // only after a successful call.
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode);
  });
  return names;
}

std::vector<uint8_t> NameDer(const X509_NAME* name) {
  return kz4::openssl::DerBytes(i2d_X509_NAME, name).value_or(std::vector<uint8_t>());
}

bool HasEntry(const std::vector<StoreIndexEntry>& entries, const StoreIndexEntry& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// A file of the user part that the index does not account for: a temporary file of an
// unfinished replacement, or an entry or property file of an entry the index does not name.
bool IsLeftover(const std::string& name, const std::set<std::string>& named,
                const std::set<std::string>& certificateHashes) {
  // This holds only under the store lock: without it, the temporary file could belong to a writer
  // still at work.
  if (name.find(".tmp-") != std::string::npos) {
    return true;
  }
  const std::filesystem::path path(name);
  const std::string extension = path.extension().string();
  if (extension == ".cer" || extension == ".crl") {
    return named.count(name) == 0;
  }
  // Matched by hash against certificates alone, since lists have no properties. A stale property
  // file must go, or the same certificate added again later would take up its old properties.
  if (extension == ".props") {
    return certificateHashes.count(path.stem().string()) == 0;
  }
  // Files with any other ending are not judged here and stay.
  return false;
}

}  // namespace

std::atomic<uint64_t> FolderStore::s_entryFilesRead{0};

std::optional<std::string> FolderStore::CanonicalName(std::string_view name) {
  if (!IsSafeName(name)) {
    return std::nullopt;
  }
  // Only the three well-known names are folded: "my" becomes "MY", while "Work" and "work" stay
  // two different names.
  const std::string upper = kz4::text::ToUpperAscii(name);
  if (upper == "MY" || upper == "CA" || upper == "ROOT") {
    return upper;
  }
  return std::string(name);
}

std::unique_ptr<FolderStore> FolderStore::Open(std::string_view name) {
  const auto canonical = CanonicalName(name);
  const std::filesystem::path root = StoreRoot();
  if (!canonical || root.empty()) {
    return nullptr;
  }
  const auto folder = ChildPath(root, *canonical);
  if (!folder) {
    return nullptr;
  }
  const kz4::files::OpenedFolder rootFolder = kz4::files::OpenOwnFolder(folder->parent_path(), kFolderMode);
  if (!rootFolder.IsOpen()) {
    return nullptr;
  }
  // Found relative to the root's descriptor, so renaming or replacing the root between the two
  // steps cannot lead to another folder.
  kz4::files::OpenedFolder opened = kz4::files::OpenOwnFolderAt(rootFolder.Fd(), canonical->c_str(), kFolderMode);
  if (!opened.IsOpen()) {
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<FolderStore>(new FolderStore(*canonical, *folder, std::move(opened)));
}

FolderStore::FolderStore(std::string name, std::filesystem::path folder, kz4::files::OpenedFolder opened)
    : m_name(std::move(name)),
      m_folder(std::move(folder)),
      m_opened(std::make_unique<kz4::files::OpenedFolder>(std::move(opened))) {
  // Read once for the life of the object; Reload() does not refresh the system part. The parameter
  // `name` is already moved from, hence m_name.
  SystemPart part = SystemPart::Load(m_name);
  m_systemCertificates = std::move(part.certificates);
  m_systemCrls = std::move(part.crls);
}

FolderStore::~FolderStore() = default;

int FolderStore::FolderFd() const { return m_opened->Fd(); }

// The reference is good until the next Reload(), addition or deletion through this object, each of
// which may replace the snapshot.
const CertStore& FolderStore::Snapshot() const {
  EnsureLoaded();
  return *m_snapshot;
}

void FolderStore::Reload() { Load(); }

void FolderStore::EnsureLoaded() const {
  if (!m_snapshot) {
    Load();
  }
}

void FolderStore::Load() const {
  auto snapshot = std::make_unique<CertStore>();
  // These gather what the index names now and then replace the parsed maps. With A and B parsed
  // and an index of A and C, only C is looked up, and B is dropped at the end.
  std::map<std::string, CertContextPtr> certificates;
  std::map<std::string, CrlContextPtr> crls;
  m_userHashes.clear();
  // The index is replaced by renaming, so it is read whole without the lock. A file that a
  // writer removed after we read the index is skipped. A file is named by the hash of its
  // bytes, so one parsed before is taken as it was.
  for (const StoreIndexEntry& entry : StoreIndex::Read(FolderFd(), m_folder)) {
    const std::string name = entry.FileName();
    const bool isCertificate = entry.kind == Kind::Certificate;
    if (isCertificate && m_parsedCertificates.count(name) == 0) {
      auto parsed = ParsedEntry<CertContext>(FolderFd(), m_folder, name, s_entryFilesRead);
      if (!parsed) {
        // Nothing is remembered for a skipped entry, so the next Load tries it again; its hash
        // stays out of m_userHashes as well.
        continue;
      }
      m_parsedCertificates[name] = std::move(*parsed);
    } else if (!isCertificate && m_parsedCrls.count(name) == 0) {
      auto parsed = ParsedEntry<CrlContext>(FolderFd(), m_folder, name, s_entryFilesRead);
      if (!parsed) {
        continue;
      }
      m_parsedCrls[name] = std::move(*parsed);
    }
    if (isCertificate) {
      snapshot->AddCertificate(certificates[name] = m_parsedCertificates[name]);
    } else {
      snapshot->AddCrl(crls[name] = m_parsedCrls[name]);
    }
    m_userHashes.insert(entry.hash);
  }
  // Only what the index still names is kept.
  m_parsedCertificates = std::move(certificates);
  m_parsedCrls = std::move(crls);
  for (const CertContextPtr& cert : m_systemCertificates) {
    snapshot->AddCertificate(cert);
  }
  for (const CrlContextPtr& crl : m_systemCrls) {
    snapshot->AddCrl(crl);
  }
  m_snapshot = std::move(snapshot);
}

std::unique_ptr<StoreLock> FolderStore::LockForChange() const {
  auto lock = StoreLock::Acquire(FolderFd());
  // Cleaning comes before the caller writes anything. AddEntry puts its file in place before the
  // index names it, so a later cleaning would take that file for a leftover.
  if (lock && lock->PreviousHolderUnfinished()) {
    RemoveLeftovers(StoreIndex::Read(FolderFd(), m_folder));
  }
  return lock;
}

void FolderStore::RemoveLeftovers(const std::vector<StoreIndexEntry>& entries) const {
  std::set<std::string> named;
  std::set<std::string> certificateHashes;
  for (const StoreIndexEntry& entry : entries) {
    named.insert(entry.FileName());
    if (entry.kind == Kind::Certificate) {
      certificateHashes.insert(entry.hash);
    }
  }
  for (const std::string& name : RegularFileNames(FolderFd())) {
    if (IsLeftover(name, named, certificateHashes)) {
      ::unlinkat(FolderFd(), name.c_str(), 0);
    }
  }
}

// Compares whole encodings, not hashes, and needs neither snapshot nor lock, because the system
// lists do not change after construction.
bool FolderStore::InSystemPart(const std::vector<uint8_t>& der, bool certificate) const {
  if (certificate) {
    return std::any_of(m_systemCertificates.begin(), m_systemCertificates.end(),
                       [&](const CertContextPtr& c) { return c->Der() == der; });
  }
  return std::any_of(m_systemCrls.begin(), m_systemCrls.end(),
                     [&](const CrlContextPtr& c) { return c->Der() == der; });
}

bool FolderStore::IsReadOnly(const CertContext& cert) const {
  // Load fills m_userHashes; without it a fresh store would call a certificate read-only although
  // the user part holds it too.
  EnsureLoaded();
  return m_userHashes.count(Sha1Hex(cert.Der())) == 0 && InSystemPart(cert.Der(), true);
}

CertContextPtr FolderStore::FindBySha1(std::span<const uint8_t> hash) const {
  if (hash.size() != 20) {
    return nullptr;
  }
  // The search compares text, so the case chosen here must be the one Sha1Hex writes.
  const std::string wanted = kz4::text::HexText(hash, kz4::text::HexCase::kUpper);
  for (const CertContextPtr& cert : Snapshot().Certificates()) {
    if (Sha1Hex(cert->Der()) == wanted) {
      return cert;
    }
  }
  return nullptr;
}

std::vector<CertContextPtr> FolderStore::FindBySubject(std::span<const uint8_t> nameDer) const {
  std::vector<CertContextPtr> found;
  for (const CertContextPtr& cert : Snapshot().Certificates()) {
    const std::vector<uint8_t> der = NameDer(X509_get_subject_name(cert->Certificate()));
    // The four-iterator form compares lengths too, so a name that merely begins with the wanted
    // bytes does not match.
    if (std::equal(der.begin(), der.end(), nameDer.begin(), nameDer.end())) {
      found.push_back(cert);
    }
  }
  return found;
}

// Works as FindBySubject does, on the issuer; a certificate whose issuer equals its subject is
// found by both.
std::vector<CertContextPtr> FolderStore::FindByIssuer(std::span<const uint8_t> nameDer) const {
  std::vector<CertContextPtr> found;
  for (const CertContextPtr& cert : Snapshot().Certificates()) {
    const std::vector<uint8_t> der = NameDer(X509_get_issuer_name(cert->Certificate()));
    if (std::equal(der.begin(), der.end(), nameDer.begin(), nameDer.end())) {
      found.push_back(cert);
    }
  }
  return found;
}

// Writes the file first and the index second, so the index does not name a file not yet written. A
// process killed in between leaves an unnamed file, which the next LockForChange removes.
StoreResult FolderStore::AddEntry(const std::vector<uint8_t>& der, bool certificate) {
  const StoreIndexEntry entry{certificate ? Kind::Certificate : Kind::Crl, Sha1Hex(der)};
  StoreResult result = StoreResult::Ok;
  {
    const auto lock = LockForChange();
    if (!lock) {
      return StoreResult::IoError;
    }
    // Read again under the lock: another writer may have added entries since our snapshot.
    std::vector<StoreIndexEntry> entries = StoreIndex::Read(FolderFd(), m_folder);
    if (HasEntry(entries, entry)) {
      result = StoreResult::AlreadyPresent;
    } else if (!ReplaceFileAt(FolderFd(), entry.FileName(), der, kFileMode)) {
      return StoreResult::IoError;
    } else {
      entries.push_back(entry);
      if (!StoreIndex::Write(FolderFd(), entries)) {
        ::unlinkat(FolderFd(), entry.FileName().c_str(), 0);
        return StoreResult::IoError;
      }
    }
  }
  // Dropped for AlreadyPresent too: another writer may have added the entry after our snapshot,
  // and AddCertificate looks it up next.
  m_snapshot.reset();
  return result;
}

StoreResult FolderStore::AddCertificate(const CertContextPtr& cert, CertContextPtr* out) {
  if (!cert) {
    return StoreResult::InvalidArgument;
  }
  StoreResult result = StoreResult::AlreadyPresent;
  if (!InSystemPart(cert->Der(), true)) {
    result = AddEntry(cert->Der(), true);
  }
  if (out != nullptr && (result == StoreResult::Ok || result == StoreResult::AlreadyPresent)) {
    // Reads the store again if AddEntry dropped the snapshot. Should another writer have deleted
    // the certificate meanwhile, the caller's own context is given. On other results `out` is left
    // untouched.
    const auto& certs = Snapshot().Certificates();
    const auto it = std::find_if(certs.begin(), certs.end(),
                                 [&](const CertContextPtr& c) { return c->Der() == cert->Der(); });
    *out = it != certs.end() ? *it : cert;
  }
  return result;
}

StoreResult FolderStore::AddCrl(const CrlContextPtr& crl) {
  if (!crl) {
    return StoreResult::InvalidArgument;
  }
  if (InSystemPart(crl->Der(), false)) {
    return StoreResult::AlreadyPresent;
  }
  return AddEntry(crl->Der(), false);
}

StoreResult FolderStore::DeleteCrl(const CrlContext& crl) {
  return DeleteEntry(StoreIndexEntry{Kind::Crl, Sha1Hex(crl.Der())}, crl.Der(), false);
}

StoreResult FolderStore::DeleteCertificate(const CertContext& cert) {
  return DeleteEntry(StoreIndexEntry{Kind::Certificate, Sha1Hex(cert.Der())}, cert.Der(), true);
}

// `der` serves only to tell ReadOnly from NotFound when the index lacks the entry. If the system
// part holds the same bytes, the entry still shows after deletion, from there.
StoreResult FolderStore::DeleteEntry(const StoreIndexEntry& entry, const std::vector<uint8_t>& der,
                                     bool isCertificate) {
  {
    const auto lock = LockForChange();
    if (!lock) {
      return StoreResult::IoError;
    }
    std::vector<StoreIndexEntry> entries = StoreIndex::Read(FolderFd(), m_folder);
    const auto it = std::find(entries.begin(), entries.end(), entry);
    if (it == entries.end()) {
      return InSystemPart(der, isCertificate) ? StoreResult::ReadOnly : StoreResult::NotFound;
    }
    entries.erase(it);
    // The index first: a reader never finds an entry whose file is gone for good.
    if (!StoreIndex::Write(FolderFd(), entries)) {
      return StoreResult::IoError;
    }
    ::unlinkat(FolderFd(), entry.FileName().c_str(), 0);
    if (isCertificate) {
      ::unlinkat(FolderFd(), (entry.hash + ".props").c_str(), 0);
    }
  }
  m_snapshot.reset();
  return StoreResult::Ok;
}

StoreResult FolderStore::SetProperty(const CertContext& cert, CertProperty property,
                                     std::string_view value) {
  // The length 3 is needed because the set itself contains a NUL, at which a plain literal would
  // end.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return StoreResult::InvalidArgument;
  }
  const StoreIndexEntry entry{Kind::Certificate, Sha1Hex(cert.Der())};
  // Held to the end, since the file is read, altered and replaced whole: two writers setting
  // different properties would otherwise lose one.
  const auto lock = LockForChange();
  if (!lock) {
    return StoreResult::IoError;
  }
  if (!HasEntry(StoreIndex::Read(FolderFd(), m_folder), entry)) {
    return InSystemPart(cert.Der(), true) ? StoreResult::ReadOnly : StoreResult::NotFound;
  }
  const std::string file = entry.hash + ".props";
  // Starting from the stored pairs keeps the other property: with "KeyContainer=k1" on disk,
  // setting FriendlyName to "Mail" writes both lines.
  auto properties = ReadProperties(FolderFd(), m_folder, file);
  if (value.empty()) {
    properties.erase(PropertyKey(property));
  } else {
    properties[PropertyKey(property)] = std::string(value);
  }
  return WriteProperties(FolderFd(), file, properties) ? StoreResult::Ok : StoreResult::IoError;
}

// Takes no lock and does not ask the index; without a property file the answer is simply nothing.
// KeyStore::LoadForCertificate uses it to find the key's container.
std::optional<std::string> FolderStore::GetProperty(const CertContext& cert,
                                                    CertProperty property) const {
  const auto properties = ReadProperties(FolderFd(), m_folder, Sha1Hex(cert.Der()) + ".props");
  const auto it = properties.find(PropertyKey(property));
  if (it == properties.end()) {
    return std::nullopt;
  }
  return it->second;
}

}  // namespace kz4::certstore
