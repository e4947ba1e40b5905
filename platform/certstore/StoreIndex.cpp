/*
 * Turns the text index of a store folder into entries and back, one line per entry: a kind word, a
 * space and a 40-character hash. Reads go through one cache shared by the whole process, while
 * writes go through ReplaceFileAt, which renames a finished file over the old one.
 */
#include "StoreIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "ChangedFileCache.h"
#include "StoreFiles.h"

namespace kz4::certstore {

namespace {

// Lower-case hex fails, matching what Sha1Hex writes. The text later becomes part of a file name,
// so this also keeps slashes and dots out of it.
bool IsHash(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

std::vector<StoreIndexEntry> Parse(const std::vector<uint8_t>& bytes) {
  std::vector<StoreIndexEntry> entries;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string kind;
  std::string hash;
  while (in >> kind >> hash) {
    if (!IsHash(hash)) {
      continue;
    }
    if (kind == "cert") {
      entries.push_back({StoreIndexEntry::Kind::Certificate, hash});
    } else if (kind == "crl") {
      entries.push_back({StoreIndexEntry::Kind::Crl, hash});
    }
  }
  return entries;
}

}  // namespace

// Read again only when the index changed since it was last read, by any store object.
std::vector<StoreIndexEntry> StoreIndex::Read(int folderFd, const std::filesystem::path& folder) {
  static kz4::settings::ChangedFileCache<std::vector<StoreIndexEntry>> cache;
  const auto entries = cache.GetAt(folderFd, "index", (folder / "index").string(), &Parse);
  // Each caller gets a vector of its own and may change it before handing it to Write.
  return entries ? *entries : std::vector<StoreIndexEntry>();
}

bool StoreIndex::Write(int folderFd, const std::vector<StoreIndexEntry>& entries) {
  std::string text;
  for (const StoreIndexEntry& entry : entries) {
    text += entry.kind == StoreIndexEntry::Kind::Certificate ? "cert " : "crl ";
    text += entry.hash;
    text += '\n';
  }
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  // Mode 0644: other users may read the index, only the owner may write it.
  return ReplaceFileAt(folderFd, "index", {data, text.size()}, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

}  // namespace kz4::certstore
